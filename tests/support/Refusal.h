#pragma once

#include "store/DbError.h"

#include <QString>
#include <functional>

namespace kelvor::test {

// The message of the DbError an action throws; empty when it throws none.
inline QString refusal(const std::function<void()>& action) {
    try {
        action();
    } catch (const DbError& e) {
        return e.message();
    }
    return QString();
}

}  // namespace kelvor::test
