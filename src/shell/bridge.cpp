#include "shell/bridge.h"

namespace vm {

PageBridge::PageBridge(QString window_label, CallHandler handler, QObject* parent)
    : QObject(parent), label_(std::move(window_label)), handler_(std::move(handler)) {}

void PageBridge::invoke(int callId, const QString& name, const QString& argsJson) { handler_(callId, name, argsJson); }

}  // namespace vm
