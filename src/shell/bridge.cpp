#include "shell/bridge.h"

#include <QTimer>

namespace vm {

PageBridge::PageBridge(QString window_label, CallHandler handler, QObject* parent)
    : QObject(parent), label_(std::move(window_label)), handler_(std::move(handler)) {}

void PageBridge::send_event(const QString& name, const QString& payload_json) {
    pending_ += pending_.isEmpty() ? QLatin1String("[[\"") : QLatin1String(",[\"");
    pending_ += name;
    pending_ += QLatin1String("\",");
    if (payload_json.isEmpty())
        pending_ += QLatin1String("null");
    else
        pending_ += payload_json;
    pending_ += QLatin1Char(']');
    if (flush_due_) return;
    flush_due_ = true;
    QTimer::singleShot(0, this, [this] {
        flush_due_ = false;
        flush_events();
    });
}

void PageBridge::flush_events() {
    if (pending_.isEmpty()) return;
    QString batch = std::move(pending_);
    pending_.clear();
    batch += QLatin1Char(']');
    Q_EMIT events(batch);
}

void PageBridge::invoke(int callId, const QString& name, const QString& argsJson) { handler_(callId, name, argsJson); }

}  // namespace vm
