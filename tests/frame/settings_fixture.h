#pragma once

#include <gtest/gtest.h>

#include "pgm/ruroze/frame/settings.h"

// Every test starts and ends with a fresh settings object.
class FreshSettings : public ::testing::Test {
protected:
    void SetUp() override { RUROZE_SETTING_MGR::delete_mgr(); }
    void TearDown() override { RUROZE_SETTING_MGR::delete_mgr(); }
};
