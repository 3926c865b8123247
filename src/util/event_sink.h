#pragma once

#include <nlohmann/json.hpp>

#include <string_view>

namespace vm {

// Where the core sends named events for the pages. The shell forwards them
// to every page; tests record them.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void emit(std::string_view name, const nlohmann::ordered_json& payload) = 0;
};

}  // namespace vm
