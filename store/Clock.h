#pragma once

#include <QDateTime>

namespace kelvor {

// Where the programs read the time of day: interview codes, record numbers,
// backup names and log times. Tests pass a fixed clock.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at) : at_(std::move(at)) {}
    QDateTime now() const override { return at_; }
    void set(QDateTime at) { at_ = std::move(at); }

private:
    QDateTime at_;
};

// The clock of a running program.
const Clock& systemClock();

}  // namespace kelvor
