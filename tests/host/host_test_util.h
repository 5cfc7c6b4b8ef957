// Suites acquired through the basic suite for the length of one scope, the
// way a module holds them.
#pragma once

#include <gtest/gtest.h>

#include "standin/test_host.h"

template <class S>
class Held {
public:
    explicit Held(const standin::Host& host) : basic_(host.basic()) {
        const void* table = nullptr;
        const hx::ErrorCode code = basic_->AcquireSuite(hx::SuiteName<S>::kName, hx::SuiteName<S>::kVersion, &table);
        EXPECT_EQ(code, 0);
        table_ = static_cast<const S*>(table);
    }
    ~Held() {
        if (table_ != nullptr) basic_->ReleaseSuite(hx::SuiteName<S>::kName, hx::SuiteName<S>::kVersion);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    const S* operator->() const { return table_; }
    const S& operator*() const { return *table_; }

private:
    const hx::BasicSuite* basic_;
    const S* table_ = nullptr;
};
