// TCP through standalone Asio: blocking reads and writes on the caller's
// thread; a read with a time limit runs one asynchronous read for that long.
#include "platform/Tcp.h"

#include <asio.hpp>

namespace platform {

namespace {

// The system's error number goes both into the text, as "Socket Error # <number>" and its message
// on a second line, and into the exception.
[[noreturn]] void ThrowSocket(const asio::error_code& ec) {
  throw ESocketError("Socket Error # " + std::to_string(ec.value()) + "\n" + ec.message(), ec.value());
}

[[noreturn]] void ThrowReadFailure(const asio::error_code& ec) {
  // End of stream or a shut-down connection throw EConnectionClosed, apart from other read
  // failures.
  if (ec == asio::error::eof || ec == asio::error::shut_down) throw EConnectionClosed();
  ThrowSocket(ec);
}

// Runs a channel's own loop for at most timeoutMs; an operation still pending
// then is cancelled and its handler run. True when it completed in time.
bool RunFor(asio::io_context& io, asio::ip::tcp::socket& socket, int timeoutMs, const bool& done) {
  // A loop that ran out of work stays stopped until restarted; without this run_for would return
  // at once.
  io.restart();
  io.run_for(std::chrono::milliseconds(timeoutMs));
  if (done) return true;
  asio::error_code ignored;
  // The pending read's handler captures the caller's locals by reference, so it is cancelled and
  // run to completion here before the caller returns.
  socket.cancel(ignored);
  io.restart();
  io.run();
  return false;
}

void SetOptions(asio::ip::tcp::socket& socket, asio::error_code& ec) {
  // Nagle's delay off, keep-alive on; ec keeps the first failure and the second option is skipped
  // after one.
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  if (!ec) socket.set_option(asio::socket_base::keep_alive(true), ec);
}

}  // namespace

struct TcpChannel::Impl {
  // A connecting channel owns its loop; an accepted one uses the acceptor's.
  Impl() : own(std::make_unique<asio::io_context>()), socket(*own) {}
  explicit Impl(asio::io_context& shared) : socket(shared) {}
  std::unique_ptr<asio::io_context> own;  // null when the acceptor's loop is shared
  asio::ip::tcp::socket socket;
};

TcpChannel::TcpChannel() : impl_(std::make_unique<Impl>()) {}
TcpChannel::TcpChannel(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TcpChannel::~TcpChannel() { Close(); }

void TcpChannel::Connect(const std::string& host, int port, bool ipv6) {
  asio::error_code ec;
  asio::ip::tcp::resolver resolver(impl_->socket.get_executor());
  // Only addresses of the chosen family are looked up; asio::connect tries each in turn until one
  // connects.
  auto endpoints = resolver.resolve(ipv6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), host,
                                    std::to_string(port), ec);
  if (ec) ThrowSocket(ec);
  asio::connect(impl_->socket, endpoints, ec);
  if (ec) ThrowSocket(ec);
  SetOptions(impl_->socket, ec);
  if (ec) ThrowSocket(ec);
}

bool TcpChannel::IsOpen() const { return impl_->socket.is_open(); }

size_t TcpChannel::ReadSome(void* buffer, size_t max, int timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (max == 0) return 0;
  asio::error_code ec;
  // Without a limit, or on a channel sharing the acceptor's loop (it has none of its own to run),
  // the read blocks with no time-out.
  if (timeoutMs <= 0 || !impl_->own) {
    size_t n = impl_->socket.read_some(asio::buffer(buffer, max), ec);
    if (ec) ThrowReadFailure(ec);
    return n;
  }
  bool done = false;
  size_t n = 0;
  impl_->socket.async_read_some(asio::buffer(buffer, max), [&](const asio::error_code& e, size_t count) {
    done = true;
    ec = e;
    n = count;
  });
  // Bytes that arrived as the wait was cancelled are kept: only an empty read timed out.
  if (!RunFor(*impl_->own, impl_->socket, timeoutMs, done) &&
      (ec == asio::error::operation_aborted || (!ec && n == 0))) {
    if (timedOut) *timedOut = true;
    return 0;
  }
  // Completed in time: a failure throws, otherwise the count is returned.
  if (ec) ThrowReadFailure(ec);
  return n;
}

void TcpChannel::WriteAll(const void* data, size_t size) {
  asio::error_code ec;
  // asio::write keeps writing until every byte is sent or an error occurs.
  asio::write(impl_->socket, asio::buffer(data, size), ec);
  if (ec) ThrowSocket(ec);
}

void TcpChannel::Shutdown() {
  asio::error_code ignored;
  impl_->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
}

void TcpChannel::Close() {
  asio::error_code ignored;
  // Also run by the destructor; a second call does nothing once the socket is closed.
  if (impl_ && impl_->socket.is_open()) impl_->socket.close(ignored);
}

std::string TcpChannel::PeerAddress() const {
  asio::error_code ec;
  auto ep = impl_->socket.remote_endpoint(ec);
  if (ec) return {};
  return ep.address().to_string() + ":" + std::to_string(ep.port());
}

// One loop runs the accept chain, the retry and tick timers, the signal wait and the sockets of
// accepted channels.
struct TcpAcceptor::Impl {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor{io};
  asio::steady_timer retry{io};
  asio::steady_timer tick{io};
  std::function<void(std::unique_ptr<TcpChannel>)> onAccept;
  std::function<void()> onTick;
  int tickMs = 500;
  std::unique_ptr<asio::signal_set> signals;

  void AcceptNext() {
    acceptor.async_accept(io, [this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
      // A cancelled accept or a closed acceptor ends the chain without re-arming.
      if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
      if (ec) {  // out of descriptors or memory: the pending ones wait in the backlog
        // Accepting again after 100 ms rather than at once keeps a failure such as running out of
        // descriptors from spinning the loop.
        retry.expires_after(std::chrono::milliseconds(100));
        retry.async_wait([this](const asio::error_code& e) {
          if (!e) AcceptNext();
        });
        return;
      }
      // No event loop of its own: out of descriptors, making one would throw here.
      std::unique_ptr<TcpChannel> channel(new TcpChannel(std::make_unique<TcpChannel::Impl>(io)));
      channel->impl_->socket = std::move(socket);
      asio::error_code ignored;
      SetOptions(channel->impl_->socket, ignored);
      onAccept(std::move(channel));
      // The next accept starts only after onAccept returns, so a slow onAccept delays every later
      // connection.
      AcceptNext();
    });
  }

  void TickNext() {
    tick.expires_after(std::chrono::milliseconds(tickMs));
    tick.async_wait([this](const asio::error_code& e) {
      // A cancelled timer ends the chain; each tick is re-armed after onTick returns, so ticks
      // fall tickMs after the previous handler finishes.
      if (e) return;
      onTick();
      TickNext();
    });
  }
};

TcpAcceptor::TcpAcceptor() : impl_(std::make_unique<Impl>()) {}
TcpAcceptor::~TcpAcceptor() {
  asio::error_code ignored;
  impl_->acceptor.close(ignored);
}

bool TcpAcceptor::Listen(const std::string& address, int port, std::string* error) {
  asio::error_code ec;
  auto addr = asio::ip::make_address(address, ec);
  if (ec) {
    if (error) *error = "invalid listen address " + address + ": " + ec.message();
    return false;
  }
  asio::ip::tcp::endpoint endpoint(addr, static_cast<unsigned short>(port));
  auto& a = impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  // Set before bind so a restarted server can bind a port still held by old connections.
  if (!ec) a.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    if (error) *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    asio::error_code ignored;
    // Closing after any failed step lets a later Listen open the acceptor afresh.
    a.close(ignored);
    return false;
  }
  return true;
}

int TcpAcceptor::LocalPort() const {
  asio::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  // 0 when not listening; after Listen with port 0 it reports the port the system chose.
  return ec ? 0 : ep.port();
}

std::string TcpAcceptor::LocalAddress() const {
  asio::error_code ec;
  auto ep = impl_->acceptor.local_endpoint(ec);
  return ec ? std::string() : ep.address().to_string();
}

void TcpAcceptor::Run(const std::function<void(std::unique_ptr<TcpChannel>)>& onAccept, bool stopOnSignals,
                      const std::function<void()>& onTick, int tickMs) {
  impl_->onAccept = onAccept;
  impl_->onTick = onTick;
  // A tickMs of zero or less falls back to 500 ms; ticks run only when onTick is given.
  impl_->tickMs = tickMs > 0 ? tickMs : 500;
  if (onTick) impl_->TickNext();
  if (stopOnSignals) {
    impl_->signals = std::make_unique<asio::signal_set>(impl_->io, SIGINT, SIGTERM);
    impl_->signals->async_wait([this](const asio::error_code& ec, int) {
      // SIGINT or SIGTERM stops the loop, so Run returns instead of the process being ended by the
      // signal.
      if (!ec) impl_->io.stop();
    });
  }
  impl_->AcceptNext();
  // Blocks on this thread until Stop, a signal, or the loop running out of work.
  impl_->io.run();
  asio::error_code ignored;
  // Closing frees the port; the cancels withdraw timers and the signal wait so none of their
  // handlers stays pending.
  impl_->acceptor.close(ignored);
  impl_->retry.cancel();
  impl_->tick.cancel();
  if (impl_->signals) impl_->signals->cancel(ignored);
}

// Makes the loop inside Run return; the cleanup after it then runs.
void TcpAcceptor::Stop() { impl_->io.stop(); }

std::string LocalHostName() {
  asio::error_code ec;
  std::string name = asio::ip::host_name(ec);
  // Empty when the system gives no host name.
  return ec ? std::string() : name;
}

std::string FirstIPv4Address(const std::string& host) {
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  asio::error_code ec;
  // A private loop just for this blocking lookup of the host's IPv4 addresses; the first one found
  // is returned, empty when none.
  auto results = resolver.resolve(asio::ip::tcp::v4(), host, "0", ec);
  if (ec) return {};
  for (const auto& entry : results) {
    auto addr = entry.endpoint().address();
    if (addr.is_v4()) return addr.to_string();
  }
  return {};
}

}  // namespace platform
