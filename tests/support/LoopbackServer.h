// A server end of the transport on 127.0.0.1 in this process, serving a
// method table, and client connections to it (one whose written bytes are
// recorded, so tests can count the messages a call sends). Header only: a
// test that includes it links the server and transport libraries. Test code
// only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "platform/Tcp.h"
#include "server/MethodTable.h"
#include "server/ServerTransport.h"
#include "transport/Channel.h"
#include "transport/RemoteConnection.h"

namespace testsupport {

// Passes everything through and keeps a copy of what was written.
class RecordingChannel : public Channel {
 public:
  RecordingChannel(std::unique_ptr<Channel> inner, std::string* written) : inner_(std::move(inner)), written_(written) {}
  size_t Read(void* buffer, size_t max) override { return inner_->Read(buffer, max); }
  void Write(const void* data, size_t size) override {
    written_->append(static_cast<const char*>(data), size);
    inner_->Write(data, size);
  }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<Channel> inner_;
  std::string* written_;
};

// Serves table (which must outlive it) on 127.0.0.1 and a port of the
// system's choosing, from a thread of its own, until the object goes.
class LoopbackServer {
 public:
  explicit LoopbackServer(const MethodTable& table, ServerOptions options = {}) {
    options.address = "127.0.0.1";
    options.port = 0;
    server_ = std::make_unique<ServerTransport>(table, options);
    std::string error;
    EXPECT_TRUE(server_->Listen(&error)) << error;
    thread_ = std::thread([this] { server_->Run(false); });
  }
  ~LoopbackServer() {
    server_->Stop();
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int Port() const { return server_->Port(); }

  // The connection properties for this server (no password); a property of
  // extra replaces the one of the same name, or is added.
  RemoteProperties Properties(const RemoteProperties& extra = {}) const {
    RemoteProperties p = {{"DriverName", "Skylark"}, {"HostName", "127.0.0.1"},
                          {"Port", std::to_string(Port())}, {"SLAuthenticationUser", ""},
                          {"SLAuthenticationPassword", ""}, {"BufferKBSize", "512"},
                          {"IPImplementationID", "Tether.IPPeerImpl"}};
    for (const auto& [name, value] : extra) {
      auto it = std::find_if(p.begin(), p.end(), [&name](const auto& property) { return property.first == name; });
      if (it != p.end()) it->second = value;
      else p.emplace_back(name, value);
    }
    return MergeDriverDefaults(p);
  }

  // A connection whose outgoing bytes land in *written.
  std::unique_ptr<RemoteConnection> Connect(std::string* written) const {
    auto tcp = std::make_unique<platform::TcpChannel>();
    tcp->Connect("127.0.0.1", Port(), false);
    std::unique_ptr<Channel> channel = std::make_unique<TcpTransportChannel>(std::move(tcp), 0, 0);
    channel = std::make_unique<ClientGreetingChannel>(std::move(channel));
    channel = std::make_unique<RecordingChannel>(std::move(channel), written);
    return RemoteConnection::OpenOn(std::move(channel), Properties());
  }

 private:
  std::unique_ptr<ServerTransport> server_;
  std::thread thread_;
};

}  // namespace testsupport
