// Names value-parameterized cases after their `name` field.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace camera_test {

struct CaseName {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& param_info) const {
        return param_info.param.name;
    }
};

}  // namespace camera_test
