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

    void send_reply(int call_id, bool ok, const QString& payload_json) { Q_EMIT reply(call_id, ok, payload_json); }

    // Each document numbers its calls from the start again, so a reply to a
    // call of the document before must not reach the one that replaced it.
    unsigned long long document() const { return document_; }
    void new_document() { ++document_; }
    void send_event(const QString& name, const QString& payload_json) { Q_EMIT event(name, payload_json); }

    using QObject::event;

public Q_SLOTS:
    void invoke(int callId, const QString& name, const QString& argsJson);

Q_SIGNALS:
    void reply(int callId, bool ok, const QString& payloadJson);
    void event(const QString& name, const QString& payloadJson);

private:
    QString label_;
    CallHandler handler_;
    unsigned long long document_ = 0;
};

}  // namespace vm
