#pragma once
// A client of the API over a fake server of the test's own.

#include <gtest/gtest.h>

#include <chrono>

#include "fake_http_server.h"
#include "network_test_support.h"
#include "networking_http/network_api_interface.h"
#include "networking_http/network_settings.h"

namespace qarn::test {

class ApiClientFixture : public ::testing::Test {
 protected:
  ApiClientFixture() {
    networking::NetworkSettings settings;
    // Long enough for a loaded machine, short enough that a hang fails fast.
    settings.apiTimeout = std::chrono::seconds(30);
    settings.apiCallDeadline = std::chrono::seconds(30);
    networking::SetNetworkSettings(settings);
    m_client.SetApiCredentials(core::ApiCredential::FromHex("ab01"), core::ProductType::Velora);
  }

  SettingsGuard m_guard;
  FakeHttpServer m_server;
  networking::NetworkApiInterface m_client{m_server.BaseUrl().toStdString()};
};

}  // namespace qarn::test
