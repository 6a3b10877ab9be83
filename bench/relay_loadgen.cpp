// Load on running quillo-relay instances from a process of its own: desktops over WebSocket, the
// marketplace's webhook deliveries over kept-alive HTTP, and the marketplace itself (a small stub
// that answers the relay's profile, webhook and chat requests at once). Each part has threads of
// its own, so neither the desktops nor the stub wait behind the deliveries. bench/relay_scale.sh
// starts Redis and the relays around it.
//
// Usage: bench_relay_loadgen --stub-port P --relays H:P[,H:P] --secret S [--desktops N]
//        [--rate FRAMES_PER_S] [--seconds S] [--threads T] [--pids PID[,PID]] [--ready-file F]
// Seller s has desktops 2s and 2s+1; with two relays they sit on different instances, so every
// event crosses Redis for one of them. Delivery k goes to seller k mod sellers, to relay k mod 2
// (the other one when that refuses, as a balancer would), again every 200 ms until a 200 (as the
// marketplace retries). A desktop that is closed reconnects after a short random wait (at once
// to the other instance on 1001) naming the last event id it saw, and drops repeats by message id.
// Prints: subscription time, latency (webhook first sent -> frame read), lost (answered 200 and
// not received by both desktops), late (over 5 s), and per relay pid its RSS and CPU time.
#include "webhook_path.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ws = beast::websocket;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Seller s is user kUserBase + s everywhere: in the desktop's token, in the webhook body's user_id
// and in the webhook path built for that seller.
constexpr long long kUserBase = 80'000'000;
// Threshold in milliseconds for counting a first receipt as late.
constexpr double kLateMs = 5000;

// Monotonic microseconds; the senders and the desktops run in this one process, so a send time
// carried in a frame can be subtracted from a read time directly.
long long nowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

struct Endpoint {
    std::string host;
    std::string port;
};

// Splits on every separator and keeps empty fields, so "a,,b" gives {"a", "", "b"}, a trailing
// separator adds a final empty field, and an empty text gives one empty string rather than none.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t end = text.find(sep, at);
        out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return out;
}

// ---- The marketplace stub: token "tok-<user>" is user <user>; one chat per user.

http::response<http::string_body> stubAnswer(const http::request<http::string_body>& req) {
    // The answer mirrors the request's HTTP version and keep-alive, so the relay's connection
    // stays open exactly as long as it asked.
    http::response<http::string_body> res{http::status::ok, req.version()};
    res.set(http::field::content_type, "application/json");
    res.keep_alive(req.keep_alive());
    const std::string auth(req[http::field::authorization]);
    // Only "Bearer tok-<user>" is accepted; the 11 characters of "Bearer tok-" are cut off, so
    // "Bearer tok-80000005" yields user "80000005". Any other header leaves user empty and gets
    // 401.
    const std::string user = auth.rfind("Bearer tok-", 0) == 0 ? auth.substr(11) : std::string();
    const std::string target(req.target());
    if (user.empty()) {
        res.result(http::status::unauthorized);
        res.body() = "{}";
    } else if (target == "/core/v1/accounts/self") {
        // The user text is put into the JSON unquoted, so it appears as a numeric id.
        res.body() = "{\"id\":" + user + ",\"name\":\"Продавец " + user + "\"}";
    } else if (target == "/messenger/v1/subscriptions") {
        // Nothing registered: the relay registers its address (and keeps knowing it for a while).
        res.body() = "{\"subscriptions\":[]}";
    } else if (target == "/messenger/v3/webhook") {
        // Registering the webhook always succeeds.
        res.body() = "{\"ok\":true}";
    } else if (target.find("/chats/") != std::string::npos) {
        // Any path containing "/chats/" gets the same chat, with the requesting user as one member
        // and user 5 as the other (the author_id the senders put in every message).
        res.body() = "{\"id\":\"c\",\"context\":{\"type\":\"item\",\"value\":{\"title\":\"Велосипед\"}},"
                     "\"users\":[{\"id\":" +
                     user + ",\"name\":\"Продавец\"},{\"id\":5,\"name\":\"Покупатель\"}]}";
    } else {
        res.result(http::status::not_found);
        res.body() = "{}";
    }
    // Sets Content-Length from the body so the relay can read the answer on a kept-alive
    // connection.
    res.prepare_payload();
    return res;
}

asio::awaitable<void> stubSession(tcp::socket socket) {
    // One coroutine per connection reads requests in order; the buffer outlives each request
    // because bytes of the next one may already be in it.
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    for (;;) {
        http::request<http::string_body> req;
        boost::system::error_code ec;
        co_await http::async_read(stream, buffer, req, asio::redirect_error(use_awaitable, ec));
        // A read error, including the relay closing the connection, ends the session.
        if (ec)
            co_return;
        auto res = stubAnswer(req);
        co_await http::async_write(stream, res, asio::redirect_error(use_awaitable, ec));
        // Closes after an answer that was not keep-alive, as HTTP requires.
        if (ec || !res.keep_alive())
            co_return;
    }
}

asio::awaitable<void> stubAccept(tcp::acceptor& acceptor) {
    for (;;) {
        boost::system::error_code ec;
        // Accepting stops only on an error, for instance when the stub's context is stopped.
        tcp::socket s = co_await acceptor.async_accept(asio::redirect_error(use_awaitable, ec));
        if (ec)
            co_return;
        // No Nagle delay: the answers are small and the relay waits on each.
        s.set_option(tcp::no_delay(true), ec);
        // Sessions run detached on the acceptor's single-threaded context, so the stub answers
        // from one thread.
        asio::co_spawn(acceptor.get_executor(), stubSession(std::move(s)), asio::detached);
    }
}

// ---- Desktops.

struct Shared {
    // Shared by every desktop coroutine across all loop threads; the counters are atomic for that
    // reason, while relays and the counts are written by main before the loops start.
    std::vector<Endpoint> relays;
    int desktops = 0;
    int sellers = 0;
    std::atomic<int> subscribed{0};    // desktops subscribed at least once
    std::atomic<int> reconnects{0};    // connections opened again after a loss
    std::atomic<bool> stopping{false}; // the run is over: no more reconnecting
    // Latest time any desktop first got "subscribed"; main measures the subscription phase up to
    // it.
    std::atomic<long long> lastSubscribedUs{0};
    // Every message_new frame with a parsable text, repeats included; repeats are derived later
    // from it and the distinct counts.
    std::atomic<long long> framesReceived{0};
};

// Each desktop is touched only by its own coroutine on one loop thread, so its fields need no
// locking; main reads them after the loops are joined.
struct Desktop {
    int index = 0;
    int relay = 0; // the instance it is on (or goes to next)
    // Sent as last_event_id when subscribing again, so the relay can resend what was missed while
    // disconnected.
    std::string lastEventId;
    // Makes the shared subscribed count go up once per desktop, not once per reconnect.
    bool everSubscribed = false;
    std::unordered_set<int> seen; // delivery numbers received (repeats dropped)
    std::vector<float> latencyMs; // first receipt of each
    std::vector<int> late;        // deliveries first received over 5 s after they were sent
};

asio::awaitable<void> runDesktop(Shared& shared, Desktop& d, asio::steady_timer::time_point startAt) {
    auto executor = co_await asio::this_coro::executor;
    // Seeded by index so each desktop's reconnect waits repeat from run to run.
    std::mt19937 random(unsigned(d.index) * 7919u + 1);
    {
        // Waits until this desktop's slot in the opening waves.
        asio::steady_timer t(executor, startAt);
        boost::system::error_code ec;
        co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
    }
    // Desktops 2s and 2s+1 share seller s, and so one token and one seller's deliveries; the
    // account id differs per desktop.
    const int seller = d.index / 2;
    const std::string token = "tok-" + std::to_string(kUserBase + seller);
    const std::string account = "acc-" + std::to_string(d.index);
    bool first = true;
    while (!shared.stopping) {
        if (!first)
            ++shared.reconnects;
        first = false;
        // The relay number only grows and is taken modulo the relay count here, so +1 always means
        // the other instance of two.
        const Endpoint& to = shared.relays[std::size_t(d.relay) % shared.relays.size()];
        ws::stream<beast::tcp_stream> socket(executor);
        boost::system::error_code ec;
        tcp::resolver resolver(executor);
        const auto endpoints =
            co_await resolver.async_resolve(to.host, to.port, asio::redirect_error(use_awaitable, ec));
        if (!ec) {
            // A 30 s limit on connecting only; it is lifted before the handshake, after which the
            // websocket's suggested client timeouts apply.
            beast::get_lowest_layer(socket).expires_after(std::chrono::seconds(30));
            co_await beast::get_lowest_layer(socket).async_connect(endpoints,
                                                                   asio::redirect_error(use_awaitable, ec));
        }
        if (!ec) {
            beast::get_lowest_layer(socket).expires_never();
            socket.set_option(ws::stream_base::timeout::suggested(beast::role_type::client));
            co_await socket.async_handshake(to.host + ":" + to.port, "/ws",
                                            asio::redirect_error(use_awaitable, ec));
        }
        bool goingAway = false;
        if (!ec) {
            boost::json::object data{{"account_id", account}, {"access_token", token}};
            // Only a desktop that has already seen an event names one; the first subscription has
            // none.
            if (!d.lastEventId.empty())
                data["last_event_id"] = d.lastEventId;
            const std::string subscribe = boost::json::serialize(
                boost::json::object{{"type", "subscribe"}, {"event", "account_messages"}, {"data", data}});
            socket.text(true);
            co_await socket.async_write(asio::buffer(subscribe), asio::redirect_error(use_awaitable, ec));
            beast::flat_buffer buffer;
            while (!ec) {
                co_await socket.async_read(buffer, asio::redirect_error(use_awaitable, ec));
                if (ec)
                    break;
                const long long receivedUs = nowUs();
                // A flat_buffer is one contiguous block, so the whole frame is viewed as text; it
                // is consumed right after parsing so the next read starts empty.
                const std::string_view text(static_cast<const char*>(buffer.data().data()), buffer.size());
                boost::system::error_code jec;
                const boost::json::value v = boost::json::parse(text, jec);
                buffer.consume(buffer.size());
                if (jec || !v.is_object())
                    continue;
                const boost::json::object& f = v.get_object();
                const auto* type = f.if_contains("type");
                if (!type || !type->is_string())
                    continue;
                if (type->get_string() == "subscribed") {
                    if (!d.everSubscribed) {
                        d.everSubscribed = true;
                        ++shared.subscribed;
                        // Keeps the maximum: compare_exchange_weak refreshes last on failure, so
                        // the loop ends once the stored time is already later than this one or
                        // this one is stored.
                        long long last = shared.lastSubscribedUs.load();
                        while (last < receivedUs &&
                               !shared.lastSubscribedUs.compare_exchange_weak(last, receivedUs)) {
                        }
                    }
                } else if (type->get_string() == "message_new") {
                    const auto* dataV = f.if_contains("data");
                    if (!dataV || !dataV->is_object())
                        continue;
                    const auto& o = dataV->get_object();
                    // The event id is kept even when the rest of the frame is unusable, so a
                    // reconnect resumes after it.
                    if (const auto* e = o.if_contains("event_id"); e && e->is_string())
                        d.lastEventId = std::string(e->get_string());
                    const auto* t = o.if_contains("text");
                    if (!t || !t->is_string())
                        continue;
                    // "<delivery> <first sent, us>"
                    const std::string body(t->get_string());
                    const std::size_t space = body.find(' ');
                    if (space == std::string::npos)
                        continue;
                    // atoi stops at the space, giving the delivery number k; the send time follows
                    // the space.
                    const int k = std::atoi(body.c_str());
                    const long long sentUs = std::atoll(body.c_str() + space + 1);
                    ++shared.framesReceived;
                    // Only the first receipt of a delivery counts toward latency and lateness;
                    // later copies just add to framesReceived.
                    if (d.seen.insert(k).second) {
                        // Measured from the first send, so time spent on refusals and retries is
                        // part of the latency.
                        const float ms = float(double(receivedUs - sentUs) / 1000.0);
                        d.latencyMs.push_back(ms);
                        if (ms > kLateMs)
                            d.late.push_back(k);
                    }
                }
            }
            // The close reason the relay sent; going_away is close code 1001.
            goingAway = socket.reason().code == ws::close_code::going_away;
        }
        // Once the run is over a closed desktop does not reconnect.
        if (shared.stopping)
            break;
        // A restart does not bring every desktop back at the same moment; "going away" sends
        // the desktop to the other instance at once.
        if (goingAway) {
            d.relay = d.relay + 1;
        } else {
            // A wait of 200 to 999 ms spreads reconnects out instead of all at once.
            asio::steady_timer t(executor, std::chrono::milliseconds(200 + random() % 800));
            co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
            // After the wait the desktop stays on or moves to the other instance with equal
            // chance.
            d.relay = d.relay + int(random() % 2);
        }
    }
}

// ---- Deliveries.

struct Delivery {
    // Set at the first attempt and written into the message text, so each desktop can compute
    // latency from it.
    long long firstSentUs = 0;
    // Every try counts, including those ended by connection failures.
    int attempts = 0;
    bool accepted = false;
};

struct Sender {
    std::vector<Endpoint> relays;
    std::vector<std::string> paths; // per seller
    std::vector<Delivery> deliveries;
    // Each lane takes the next delivery number from here; each number is sent by exactly one lane.
    std::atomic<int> next{0};
    int total = 0;
    // Deliveries per second, half the frame rate since each reaches two desktops.
    double perSecond = 0;
    // Time zero of the pacing schedule and of the late-by-second report.
    long long startUs = 0;
    std::atomic<long long> refused{0}; // answers other than 200, connection failures
};

asio::awaitable<void> runSender(Sender& s, int lane) {
    auto executor = co_await asio::this_coro::executor;
    // Each lane keeps one kept-alive connection per relay, opened on first use and again after a
    // failure.
    std::vector<std::unique_ptr<beast::tcp_stream>> conns(s.relays.size());
    beast::flat_buffer buffer;
    for (;;) {
        const int k = s.next++;
        if (k >= s.total)
            co_return;
        // Delivery k is due k / perSecond seconds after the start: at 10,000 a second, delivery
        // 2,500 is due 250 ms in. A lane that is behind sends at once.
        const long long dueUs = s.startUs + (long long)(double(k) * 1e6 / s.perSecond);
        if (const long long wait = dueUs - nowUs(); wait > 0) {
            asio::steady_timer t(executor, std::chrono::microseconds(wait));
            co_await t.async_wait(use_awaitable);
        }
        Delivery& d = s.deliveries[std::size_t(k)];
        // Deliveries cycle over the sellers: with 5,000 sellers, deliveries 3 and 5,003 both go to
        // seller 3.
        const int seller = k % int(s.paths.size());
        const long long user = kUserBase + seller;
        d.firstSentUs = nowUs();
        boost::json::object value{
            {"id", "m" + std::to_string(k)},
            {"chat_id", "chat-" + std::to_string(seller)},
            {"user_id", user},
            {"author_id", 5},
            {"type", "text"},
            {"created", 1},
            {"content",
             boost::json::object{{"text", std::to_string(k) + " " + std::to_string(d.firstSentUs)}}}};
        const std::string body = boost::json::serialize(
            boost::json::object{{"id", "w" + std::to_string(k)},
                                {"version", "v3.0.0"},
                                {"timestamp", 1},
                                {"payload", boost::json::object{{"type", "message"}, {"value", value}}}});
        // The first relay tried depends on both k and the lane: with two relays, lane 0 sends k =
        // 7 to relay 1 and lane 1 sends it to relay 0.
        std::size_t relay = std::size_t(k + lane) % s.relays.size();
        while (!d.accepted) {
            ++d.attempts;
            boost::system::error_code ec;
            auto& conn = conns[relay];
            if (!conn) {
                conn = std::make_unique<beast::tcp_stream>(executor);
                tcp::resolver resolver(executor);
                // Opened lazily; a failed resolve or connect leaves ec set, so the request is
                // skipped and counted as refused below.
                const auto eps = co_await resolver.async_resolve(s.relays[relay].host, s.relays[relay].port,
                                                                 asio::redirect_error(use_awaitable, ec));
                if (!ec)
                    co_await conn->async_connect(eps, asio::redirect_error(use_awaitable, ec));
                if (!ec)
                    conn->socket().set_option(tcp::no_delay(true), ec);
            }
            int status = 0;
            if (!ec) {
                http::request<http::string_body> req{http::verb::post, s.paths[std::size_t(seller)], 11};
                req.set(http::field::host, s.relays[relay].host);
                req.set(http::field::content_type, "application/json");
                req.keep_alive(true);
                req.body() = body;
                req.prepare_payload();
                // One 15 s limit covers both writing the request and reading the answer.
                conn->expires_after(std::chrono::seconds(15));
                co_await http::async_write(*conn, req, asio::redirect_error(use_awaitable, ec));
                http::response<http::string_body> res;
                if (!ec)
                    co_await http::async_read(*conn, buffer, res, asio::redirect_error(use_awaitable, ec));
                if (!ec) {
                    status = res.result_int();
                    // A relay that closes after answering gets a new connection on the next try.
                    if (!res.keep_alive())
                        conn.reset();
                }
            }
            // After any error the connection's state is unknown, so it is dropped and reopened
            // next time.
            if (ec)
                conn.reset();
            if (status == 200) {
                d.accepted = true;
                break;
            }
            ++s.refused;
            // The balancer tries the other instance; when none took it, the marketplace delivers
            // again a little later.
            relay = (relay + 1) % s.relays.size();
            // Pauses once per round over all relays: with two relays, attempt 1 fails on one,
            // attempt 2 goes at once to the other and, if that fails too, waits 200 ms before
            // going back.
            if (d.attempts % int(s.relays.size()) == 0) {
                asio::steady_timer t(executor, std::chrono::milliseconds(200));
                co_await t.async_wait(asio::redirect_error(use_awaitable, ec));
            }
        }
    }
}

// ---- Process figures.

long rssKb(int pid) {
    // VmRSS in /proc/<pid>/status is in kB; atol skips the spaces after the label and stops at "
    // kB". A missing process gives -1.
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// user + system CPU seconds of a process (all its threads).
double cpuSeconds(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The command name in parentheses may contain spaces or ')', so fields are split only after
    // the last ')'; index 0 is then the state field.
    const std::size_t close = all.rfind(')');
    if (close == std::string::npos)
        return -1;
    std::vector<std::string> fields = split(all.substr(close + 2), ' ');
    if (fields.size() < 13)
        return -1;
    // Indexes 11 and 12 are utime and stime in clock ticks, turned into seconds by the tick rate.
    return double(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) /
           double(sysconf(_SC_CLK_TCK));
}

// Seconds a process's threads were on a core and runnable but waiting for one (schedstat).
std::pair<double, double> runAndWait(int pid) {
    double run = 0, wait = 0;
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        // schedstat holds nanoseconds on a CPU and nanoseconds waiting to run; threads whose file
        // cannot be read are skipped, and a missing process gives zero for both.
        std::ifstream f(task.path() / "schedstat");
        long long r = 0, w = 0;
        if (f >> r >> w) {
            run += double(r) / 1e9;
            wait += double(w) / 1e9;
        }
    }
    return {run, wait};
}

double percentile(std::vector<float>& v, double p) {
    if (v.empty())
        return -1;
    // Nearest rank without interpolation: of 1,000 values p 0.99 picks index 990, and p 1.0 is
    // clamped to the last index, the maximum. Reorders v in place.
    const std::size_t at = std::min(v.size() - 1, std::size_t(p * double(v.size())));
    std::nth_element(v.begin(), v.begin() + long(at), v.end());
    return v[at];
}

} // namespace

int main(int argc, char* argv[]) {
    std::map<std::string, std::string> opt{
        {"--desktops", "10000"}, {"--rate", "20000"}, {"--seconds", "20"}, {"--threads", "2"},
        {"--stub-port", "0"},    {"--relays", ""},    {"--secret", ""},    {"--pids", ""},
        {"--ready-file", ""},    {"--settle", "3"}};
    // Options are read as pairs; an odd argument left at the end is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!opt.count(argv[i])) {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
        opt[argv[i]] = argv[i + 1];
    }
    Shared shared;
    for (const std::string& r : split(opt["--relays"], ',')) {
        // Splits at the last colon, so only the text after it is the port.
        const std::size_t colon = r.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "--relays host:port[,host:port]\n");
            return 2;
        }
        shared.relays.push_back({r.substr(0, colon), r.substr(colon + 1)});
    }
    std::vector<int> pids;
    for (const std::string& p : split(opt["--pids"], ','))
        if (!p.empty())
            pids.push_back(std::atoi(p.c_str()));
    shared.desktops = std::atoi(opt["--desktops"].c_str());
    // Two desktops per seller, at least one seller.
    shared.sellers = std::max(1, shared.desktops / 2);
    const int threads = std::max(1, std::atoi(opt["--threads"].c_str()));
    const double frameRate = std::atof(opt["--rate"].c_str());
    const int seconds = std::atoi(opt["--seconds"].c_str());

    // The stub, on a thread of its own.
    asio::io_context stubIo(1);
    // Port 0 lets the system choose; the chosen port is printed and written to the ready file for
    // the script.
    tcp::acceptor acceptor(stubIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                                                 std::uint16_t(std::atoi(opt["--stub-port"].c_str()))));
    // A deep backlog for the relays' bursts of profile and chat requests.
    acceptor.listen(4096);
    asio::co_spawn(stubIo, stubAccept(acceptor), asio::detached);
    std::thread stubThread([&] { stubIo.run(); });
    std::printf("stub listening on 127.0.0.1:%u\n", acceptor.local_endpoint().port());
    std::fflush(stdout);
    if (!opt["--ready-file"].empty())
        std::ofstream(opt["--ready-file"]) << acceptor.local_endpoint().port() << "\n";
    if (shared.relays.empty()) {
        // Stub only (the relays are started against it by the script).
        stubThread.join();
        return 0;
    }

    auto figures = [&](const char* when) {
        for (int pid : pids)
            std::printf("  relay pid %d %s: RSS %ld kB, CPU %.2f s\n", pid, when, rssKb(pid),
                        cpuSeconds(pid));
    };
    // Baseline before any desktop connects, for the per-connection figure.
    std::vector<long> rssIdle;
    for (int pid : pids)
        rssIdle.push_back(rssKb(pid));
    figures("idle");

    // Desktops, spread over `threads` loops; opened in waves so the accept queue is not overrun.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    for (int t = 0; t < threads; ++t)
        loops.push_back(std::make_unique<asio::io_context>(1));
    std::vector<Desktop> desktops(std::size_t(shared.desktops));
    const auto start = Clock::now();
    const long long startUs = nowUs();
    for (int i = 0; i < shared.desktops; ++i) {
        Desktop& d = desktops[std::size_t(i)];
        d.index = i;
        // With two relays desktop i goes to relay i mod 2, so a seller's desktops 2s and 2s+1
        // start on different instances.
        d.relay = i % int(shared.relays.size());
        // 2,000 a second at most: what a balancer in front sees when a fleet comes back.
        const auto at = start + std::chrono::microseconds(500LL * i);
        // Start times 500 µs apart: desktop 4,000 starts at 2 s, and 10,000 desktops take 5 s to
        // open.
        asio::co_spawn(*loops[std::size_t(i % threads)], runDesktop(shared, d, at), asio::detached);
    }
    std::vector<std::thread> workers;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
    for (auto& l : loops) {
        // Work guards keep each loop's run from returning while no coroutine has work queued.
        guards.push_back(asio::make_work_guard(*l));
        workers.emplace_back([&l] { l->run(); });
    }
    // Waits for every desktop's first subscription, giving up after 120 s.
    while (shared.subscribed < shared.desktops && Clock::now() - start < std::chrono::seconds(120))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Includes the pacing of the opening waves, which the printed line separates out.
    const double subscribeS = double(shared.lastSubscribedUs - startUs) / 1e6;
    std::printf(
        "subscribed %d/%d desktops (%d sellers) in %.2f s (opened at 2,000/s: %.1f s of that is pacing)\n",
        shared.subscribed.load(), shared.desktops, shared.sellers, subscribeS, shared.desktops / 2000.0);
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(opt["--settle"].c_str())));
    std::vector<long> rssFull;
    for (int pid : pids)
        rssFull.push_back(rssKb(pid));
    figures("with desktops");
    for (std::size_t p = 0; p < pids.size(); ++p) {
        // Assumes the desktops are spread evenly over the given pids: 10,000 over two relays is
        // 5,000 each, and a growth of 250,000 kB then gives 50 kB per connection.
        const int here = shared.desktops / int(std::max<std::size_t>(1, pids.size()));
        std::printf("  relay pid %d: %.2f kB per connection (%d connections)\n", pids[p],
                    double(rssFull[p] - rssIdle[p]) / here, here);
    }
    std::vector<double> cpuBefore;
    std::vector<std::pair<double, double>> schedBefore;
    for (int pid : pids) {
        cpuBefore.push_back(cpuSeconds(pid));
        schedBefore.push_back(runAndWait(pid));
    }
    // The generator's own threads, to show whether it was itself short of CPU during the
    // deliveries.
    const auto selfBefore = runAndWait(int(getpid()));

    // Deliveries: frames/s over two desktops per seller.
    Sender sender;
    sender.relays = shared.relays;
    const std::string secret = opt["--secret"];
    for (int s = 0; s < shared.sellers; ++s)
        sender.paths.push_back(relay::webhookPath(secret, std::to_string(kUserBase + s)));
    // Halved because each delivery reaches two desktops: 20,000 frames a second over 20 s is
    // 200,000 deliveries.
    sender.perSecond = frameRate / 2;
    sender.total = int(sender.perSecond * seconds);
    sender.deliveries.resize(std::size_t(sender.total));
    asio::io_context sendIo(1);
    // Frames read before the deliveries are left out of every count below.
    const long long framesBefore = shared.framesReceived;
    // Starting the schedule 100 ms ahead lets all lanes start before the first delivery is due.
    sender.startUs = nowUs() + 100'000;
    std::printf("delivering\n");
    std::fflush(stdout);
    // 64 lanes let that many deliveries wait on answers or retries at once, all on the one sending
    // thread.
    for (int lane = 0; lane < 64; ++lane)
        asio::co_spawn(sendIo, runSender(sender, lane), asio::detached);
    std::thread sendThread([&] { sendIo.run(); });
    // sendIo has no work guard, so run returns once every lane has run out of delivery numbers.
    sendThread.join();
    const double sendS = double(nowUs() - sender.startUs) / 1e6;
    std::printf("deliveries %d in %.2f s (asked %.0f/s, %d s), answers other than 200 (retried): %lld\n",
                sender.total, sendS, sender.perSecond, seconds, sender.refused.load());
    // Until every accepted delivery is in at both desktops, or 15 s.
    const long long expectedFrames = 2LL * sender.total;
    const auto waitFrom = Clock::now();
    // Waits until two frames per delivery have arrived, or for 15 s.
    while (shared.framesReceived - framesBefore < expectedFrames &&
           Clock::now() - waitFrom < std::chrono::seconds(15))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A last pause so repeats and late frames still count.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::vector<double> cpuAfter;
    std::vector<std::pair<double, double>> schedAfter;
    for (int pid : pids) {
        cpuAfter.push_back(cpuSeconds(pid));
        schedAfter.push_back(runAndWait(pid));
    }
    const auto selfAfter = runAndWait(int(getpid()));
    const double span = double(nowUs() - sender.startUs) / 1e6;
    // Set before the loops stop, so a desktop resumed during shutdown does not reconnect.
    shared.stopping = true;
    for (auto& l : loops)
        l->stop();
    for (auto& w : workers)
        w.join();
    stubIo.stop();
    stubThread.join();

    // Lost: accepted and missing at a desktop of its seller; late: first receipt over 5 s.
    long long lost = 0, late = 0, repeats = 0, got = 0;
    std::vector<float> all;
    for (const Desktop& d : desktops) {
        for (float ms : d.latencyMs) {
            all.push_back(ms);
            // Counted per desktop, so one delivery late at both of its desktops counts twice.
            late += ms > kLateMs;
        }
        got += (long long)d.seen.size();
    }
    for (int k = 0; k < sender.total; ++k) {
        if (!sender.deliveries[std::size_t(k)].accepted)
            continue;
        const int seller = k % shared.sellers;
        // Each accepted delivery is checked at both of its seller's desktops; a missing one counts
        // once per desktop.
        for (int d : {2 * seller, 2 * seller + 1})
            lost += desktops[std::size_t(d)].seen.count(k) ? 0 : 1;
    }
    // Frames read minus the distinct deliveries recorded by the desktops.
    repeats = shared.framesReceived - framesBefore - got;
    // When the late ones were first sent, by second since the deliveries began.
    std::map<long long, int> lateBySecond;
    for (const Desktop& d : desktops) {
        for (int k : d.late)
            ++lateBySecond[(sender.deliveries[std::size_t(k)].firstSentUs - sender.startUs) / 1'000'000];
    }
    std::printf("frames: %lld distinct of %lld expected (%lld repeats dropped), reconnects %d\n", got,
                expectedFrames, repeats, shared.reconnects.load());
    std::printf("lost %lld, late (> 5 s) %lld\n", lost, late);
    if (!lateBySecond.empty()) {
        std::printf("late by the second they were first sent (s after the deliveries began: frames):");
        for (const auto& [second, n] : lateBySecond)
            std::printf(" %lld:%d", second, n);
        std::printf("\n");
    }
    std::printf("latency ms: p50 %.1f  p90 %.1f  p99 %.1f  p99.9 %.1f  max %.1f\n", percentile(all, 0.5),
                percentile(all, 0.9), percentile(all, 0.99), percentile(all, 0.999), percentile(all, 1.0));
    for (std::size_t p = 0; p < pids.size(); ++p) {
        const double cpu = cpuAfter[p] - cpuBefore[p];
        std::printf("  relay pid %d: CPU %.2f s over the deliveries: %.1f ms per 1,000 frames received\n",
                    pids[p], cpu, got ? cpu * 1000.0 / (double(got) / 1000.0) : -1.0);
        std::printf(
            "  relay pid %d over the %.1f s of deliveries: on a core %.1f s, runnable and waiting for "
            "one %.1f s\n",
            pids[p], span, schedAfter[p].first - schedBefore[p].first,
            schedAfter[p].second - schedBefore[p].second);
    }
    std::printf(
        "load generator over the deliveries: on a core %.1f s, waiting for one %.1f s (all threads)\n",
        selfAfter.first - selfBefore.first, selfAfter.second - selfBefore.second);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    std::printf("load generator CPU over the whole run: %.2f s user, %.2f s system\n",
                double(self.ru_utime.tv_sec) + double(self.ru_utime.tv_usec) / 1e6,
                double(self.ru_stime.tv_sec) + double(self.ru_stime.tv_usec) / 1e6);
    std::fflush(stdout);
    // The exit status reports only losses; lateness and refusals do not change it.
    return lost == 0 ? 0 : 1;
}
