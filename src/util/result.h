#pragma once

#include <optional>
#include <string>
#include <utility>

namespace vm {

// A value or an error text. The texts are the ones the user or the pages see,
// so they are carried as they are, never wrapped in codes.
template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    static Result failure(std::string error) {
        Result r;
        r.error_ = std::move(error);
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() & { return *value_; }
    const T& value() const& { return *value_; }
    T&& value() && { return std::move(*value_); }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    const std::string& error() const { return error_; }

private:
    Result() = default;
    std::optional<T> value_;
    std::string error_;
};

struct Ok {};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Ok) {}
    static Result failure(std::string error) {
        Result r;
        r.failed_ = true;
        r.error_ = std::move(error);
        return r;
    }
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { return error_; }

private:
    bool failed_ = false;
    std::string error_;
};

}  // namespace vm
