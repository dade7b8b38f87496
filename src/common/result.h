#pragma once

#include <utility>

// The outcome of an operation of the machine or of the files: done, or failed with the
// DOS error number that says why. It is returned rather than thrown, since a failed
// file operation is an answer the caller acts on (it shows the message and keeps the
// old picture), not an end of the program. The one exception left is the program's
// end (platform::ProgramEnd), which has to leave every loop of the program at once.
namespace vexa {

class [[nodiscard]] Status {
 public:
  Status() = default;
  static Status Failure(int error_number) { return Status(error_number); }

  bool ok() const { return error_ == 0; }
  explicit operator bool() const { return ok(); }
  // The DOS error number; 0 when the operation was done.
  int error() const { return error_; }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  explicit Status(int error_number) : error_(error_number) {}
  int error_ = 0;
};

// A value, or the error number of the operation that was to produce it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a success
  Result(Status failure) : status_(failure) {}   // NOLINT: a failure passes on as it is

  bool ok() const { return status_.ok(); }
  explicit operator bool() const { return ok(); }
  int error() const { return status_.error(); }
  Status status() const { return status_; }

  const T& value() const& { return value_; }
  T& value() & { return value_; }
  T&& value() && { return std::move(value_); }
  const T& operator*() const& { return value_; }
  T& operator*() & { return value_; }
  const T* operator->() const { return &value_; }
  T* operator->() { return &value_; }

 private:
  T value_{};
  Status status_;
};

}  // namespace vexa
