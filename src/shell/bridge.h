#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace vm {

// The object a page reaches as `core` over its web channel.
class PageBridge : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString windowLabel READ window_label CONSTANT)

public:
    // The call handler gets the page's call id, the name and the argument
    // text; it answers through send_reply.
    using CallHandler = std::function<void(int call_id, const QString& name, const QString& args_json)>;

    PageBridge(QString window_label, CallHandler handler, QObject* parent = nullptr);

    QString window_label() const { return label_; }

    // Events sent before a reply reach the page before it.
    void send_reply(int call_id, bool ok, const QString& payload_json) {
        flush_events();
        Q_EMIT reply(call_id, ok, payload_json);
    }

    // Each document numbers its calls from the start again, so a reply to a
    // call of the document before must not reach the one that replaced it.
    unsigned long long document() const { return document_; }
    void new_document() {
        ++document_;
        pending_.clear();
    }
    // Events go out together, one message for all those sent in one turn of
    // the event loop: a message to a page costs far more than what it holds,
    // and a table's pass sends one event for each seat. The name must be one
    // a page listens for, so it passed the event-name check and needs no
    // escaping; the payload is JSON text.
    void send_event(const QString& name, const QString& payload_json);

public Q_SLOTS:
    void invoke(int callId, const QString& name, const QString& argsJson);

Q_SIGNALS:
    void reply(int callId, bool ok, const QString& payloadJson);
    // A JSON array of [name, payload] pairs, in the order they were sent.
    void events(const QString& batchJson);

private:
    void flush_events();

    QString label_;
    CallHandler handler_;
    unsigned long long document_ = 0;
    QString pending_;  // the batch being gathered, without its closing bracket
    bool flush_due_ = false;
};

}  // namespace vm
