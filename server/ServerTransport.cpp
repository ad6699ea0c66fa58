/*
 * Accepts TCP connections and gives each its own thread running a ServerSession; connections_,
 * guarded by mutex_, owns each Connection until its thread has finished and been joined. The
 * session keeps its current wait deadline in the Connection, and EndOverdue, called from the
 * acceptor's loop, shuts down any socket whose deadline has passed, which makes the waiting
 * session fail and its thread end. Finished threads are joined on the next Accept or EndOverdue;
 * EndAll shuts down and joins the rest.
 */
#include "server/ServerTransport.h"

#include "common/Text.h"
#include "platform/Clock.h"
#include "platform/Tcp.h"
#include "server/LogQueue.h"

// --- Listening and one thread per connection ---

struct ServerTransport::Connection {
  std::unique_ptr<TcpTransportChannel> channel;
  std::thread thread;
  // Set by the session thread as its last step.
  std::atomic<bool> done{false};
  std::atomic<int64_t> deadline{0};
  // Set once, by EndOverdue, when it shuts the socket down.
  std::atomic<bool> overdue{false};
};

ServerTransport::ServerTransport(const MethodTable& table, ServerOptions options)
    : table_(table), options_(std::move(options)), acceptor_(std::make_unique<platform::TcpAcceptor>()) {
  if (!options_.loginThrottle) options_.loginThrottle = std::make_shared<LoginThrottle>();
}

ServerTransport::~ServerTransport() { EndAll(); }

bool ServerTransport::Listen(std::string* error) { return acceptor_->Listen(options_.address, options_.port, error); }
int ServerTransport::Port() const { return acceptor_->LocalPort(); }
std::string ServerTransport::Address() const { return acceptor_->LocalAddress(); }

void ServerTransport::Serve(Connection* connection) {
  std::string peer = connection->channel->Tcp().PeerAddress();
  ServerSession session(*connection->channel, table_, options_, peer, &connection->deadline);
  std::string error;
  if (!session.Run(&error) && options_.log) {
    // A shut-down socket shows to the session only as a failed read, so the log names the timeout
    // instead.
    if (connection->overdue) error = "no message from the client in time";
    options_.log("connection " + peer + " ended: " + LogExcerpt(error));  // never the bytes read
  }
  connection->channel->Close();
  // Set after Close, so ReapFinished joins only threads that no longer use the channel.
  connection->done = true;
}

void ServerTransport::ReapFinished() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->done) {
      (*it)->thread.join();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
}

void ServerTransport::EndOverdue() {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapFinished();
  const int64_t now = platform::MonotonicMs();
  for (auto& c : connections_) {
    int64_t deadline = c->deadline;
    // The exchange makes each connection shut down only once, however many ticks pass before its
    // thread ends.
    if (deadline > 0 && now >= deadline && !c->overdue.exchange(true)) c->channel->Tcp().Shutdown();
  }
}

// Past the cap, or when no thread can be made, the connection is closed at
// once and the server goes on.
void ServerTransport::Accept(std::unique_ptr<platform::TcpChannel> tcp) {
  std::lock_guard<std::mutex> lock(mutex_);
  ReapFinished();
  const std::string peer = tcp->PeerAddress();
  // max with 1 keeps at least one session allowed when maxConnections is 0 or negative.
  if (connections_.size() >= static_cast<size_t>(std::max(options_.maxConnections, 1))) {
    if (options_.log) options_.log("connection " + peer + " refused: " + std::to_string(connections_.size()) +
                                   " sessions already");
    tcp->Close();
    return;
  }
  auto connection = std::make_unique<Connection>();
  connection->channel = std::make_unique<TcpTransportChannel>(std::move(tcp), 0, 0);
  Connection* raw = connection.get();
  try {
    // raw stays valid because only the unique_ptr moves into the list, not the Connection; the
    // lock is held until push_back, so ReapFinished cannot see it half made.
    raw->thread = std::thread([this, raw] { Serve(raw); });
  } catch (const std::exception& e) {
    if (options_.log) options_.log("connection " + peer + " refused: " + e.what());
    raw->channel->Close();
    return;
  }
  connections_.push_back(std::move(connection));
}

void ServerTransport::EndAll() {
  std::lock_guard<std::mutex> lock(mutex_);
  // All sockets are shut down first so every session ends at once, and only then are the threads
  // joined.
  for (auto& c : connections_) c->channel->Tcp().Shutdown();
  for (auto& c : connections_) {
    if (c->thread.joinable()) c->thread.join();
  }
  connections_.clear();
}

void ServerTransport::Run(bool stopOnSignals) {
  acceptor_->Run([this](std::unique_ptr<platform::TcpChannel> tcp) { Accept(std::move(tcp)); }, stopOnSignals,
                 [this] { EndOverdue(); }, 250);
  EndAll();
}

void ServerTransport::Stop() { acceptor_->Stop(); }
