// How a fallible function of the program says it failed: a Status (success, or what went wrong in
// one line) or a Result<T> (the value, or what went wrong). Every function of the core that can
// fail returns one of them; none says success with a number or failure with an optional text.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace shrinko2 {

// The text of a failure, made by fail(): it converts to a Status and to any Result<T>.
struct Failure {
  std::string message;
};

inline Failure fail(std::string message) { return Failure{std::move(message)}; }

// Success, or the failure's text. Compares nothing else: two failures differ only in words.
class [[nodiscard]] Status {
public:
  Status() = default;  // success
  Status(Failure failure) : message_(std::move(failure.message)) {}  // NOLINT: a failure is a Status

  static Status ok() { return {}; }

  bool isOk() const { return !message_; }
  explicit operator bool() const { return isOk(); }
  // What went wrong; empty for success.
  const std::string& message() const {
    static const std::string kNone;
    return message_ ? *message_ : kNone;
  }

private:
  std::optional<std::string> message_;
};

// Success, or a failure that says which of a function's known failures it was (`Kind`, an enum
// class of its own) with its text, for callers that act on which it was.
template <typename Kind>
class [[nodiscard]] StatusOf {
public:
  StatusOf() = default;  // success
  StatusOf(Kind kind, std::string message) : failure_(std::in_place, kind, std::move(message)) {}

  static StatusOf ok() { return {}; }

  bool isOk() const { return !failure_; }
  explicit operator bool() const { return isOk(); }
  // Which failure it was; only when !isOk().
  Kind kind() const { return failure_->first; }
  // What went wrong; empty for success.
  const std::string& message() const {
    static const std::string kNone;
    return failure_ ? failure_->second : kNone;
  }
  // The failure without its kind, to hand on as a plain Status.
  Status status() const { return isOk() ? Status{} : Status{fail(message())}; }

private:
  std::optional<std::pair<Kind, std::string>> failure_;
};

// A value, or the failure's text.
template <typename T>
class [[nodiscard]] Result {
public:
  Result(T value) : content_(std::in_place_index<0>, std::move(value)) {}               // NOLINT
  Result(Failure failure) : content_(std::in_place_index<1>, std::move(failure.message)) {}  // NOLINT

  bool isOk() const { return content_.index() == 0; }
  explicit operator bool() const { return isOk(); }

  // The value; only when isOk().
  T& value() & { return std::get<0>(content_); }
  const T& value() const& { return std::get<0>(content_); }
  T&& value() && { return std::get<0>(std::move(content_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // What went wrong; empty for success.
  const std::string& message() const {
    static const std::string kNone;
    return isOk() ? kNone : std::get<1>(content_);
  }
  // The failure alone, to hand on from a function of another result type.
  Status status() const { return isOk() ? Status{} : Status{fail(message())}; }

private:
  std::variant<T, std::string> content_;
};

}  // namespace shrinko2
