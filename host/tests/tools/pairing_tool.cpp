// Runs the host's server with scripted services on a given port so that clients this
// project did not write (curl, python's ssl module) can be pointed at it. The first
// pairing request that reaches the approval page is accepted, the second is held open
// until the decision limit, later ones are declined.
//
//   qv_host_pairing_tool <port> <decision limit in ms>
// prints "READY <port> <host fingerprint> <preference file>" and serves until its
// standard input closes; a failed start prints "START FAILED: <error>" and exits with 2.

#include <chrono>
#include <iostream>
#include <string>

#include "../support/host_test_support.hpp"

int main(int argc, char** argv) {
  using namespace qv;
  using namespace qv::testing;
  if (argc != 3) {
    std::cerr << "usage: qv_host_pairing_tool <port> <decision limit in ms>\n";
    return 1;
  }
  const int port = std::stoi(argv[1]);
  const std::chrono::milliseconds limit(std::stoi(argv[2]));
  log::setConsoleEnabled(false);
  HostFixture host(PairingEndpoints::Options{limit});
  host.ui->queueApproval(FakeUiPort::AcceptAsShown{});
  host.ui->queueApproval(FakeUiPort::HoldOpen{});
  try {
    host.onLoop(host.controller->start("Host", port));
  } catch (const std::exception& error) {
    std::cout << "START FAILED: " << error.what() << std::endl;
    return 2;
  }
  std::cout << "READY " << port << " " << hostIdentity().fingerprint << " "
            << (host.home / FilePreferenceStore::kFileName).string() << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
