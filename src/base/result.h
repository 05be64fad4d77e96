#pragma once

#include <optional>
#include <string>
#include <utility>

namespace velorin {

// Tags an error value so that Result<T, E> can be built from it even when T
// and E are the same type.
template <class E>
struct Err {
  E error;
};
template <class E>
Err(E) -> Err<E>;

// A value or one error. Errors travel as values throughout the program.
template <class T, class E = std::string>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  template <class F>
  Result(Err<F> e) : error_(std::move(e.error)) {}  // NOLINT

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  const E& error() const { return error_; }
  E& error() { return error_; }

 private:
  std::optional<T> value_;
  E error_{};
};

// The result of an operation that returns nothing or one error.
template <class E = std::string>
class [[nodiscard]] Status {
 public:
  Status() = default;
  template <class F>
  Status(Err<F> e) : error_(std::move(e.error)) {}  // NOLINT

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const E& error() const { return *error_; }

 private:
  std::optional<E> error_;
};

}  // namespace velorin
