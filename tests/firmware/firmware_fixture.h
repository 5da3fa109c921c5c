#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/settings_fixture.h"
#include "host/settings/host_settings.h"
#include "support/support.h"

// A programmer installation of its own for each test: the common folder, the unshipped folder and a
// release-tree base, all under one temporary folder.
class FirmwareFolders : public FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        HOST_SETTINGS::reset();
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::COMMON_PROGRAMMER, common());
        HOST_SETTINGS::set(HOST_SETTINGS::HOST_SECTION, HOST_SETTINGS::UNSHIPPED_PROGRAMMER, unshipped());
        HOST_SETTINGS::set("config", "RUROZE_RELEASE_TREE_BASE", m_root.file("release"));
    }
    void TearDown() override {
        HOST_SETTINGS::reset();
        FreshSettings::TearDown();
    }

    std::string common() const { return m_root.file("programmer") + "/"; }
    std::string unshipped() const { return m_root.file("unshipped") + "/"; }
    std::string release() const { return m_root.file("release"); }
    // Makes the file and its folders.
    std::string touch(const std::string& path, const std::vector<unsigned char>& bytes = {}) const;

    ruroze_test::TempDir m_root;
};
