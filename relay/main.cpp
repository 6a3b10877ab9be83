// quillo-relay: announces the marketplace's webhook deliveries to subscribed desktops over WebSocket.
#include "config.h"
#include "log.h"
#include "server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <sodium.h>
#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[]) {
    std::string configPath;
    if (const char* env = std::getenv("QUILLO_RELAY_CONFIG"))
        configPath = env;
    for (int i = 1; i < argc; ++i) {
        if ((std::strcmp(argv[i], "--config") == 0 || std::strcmp(argv[i], "-c") == 0) && i + 1 < argc) {
            configPath = argv[++i];
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("Usage: quillo-relay [--config FILE]\n"
                        "Settings come from FILE (key = value) and QUILLO_RELAY_<KEY> environment values;\n"
                        "see relay/quillo-relay.conf.sample.\n");
            return 0;
        } else {
            std::fprintf(stderr, "quillo-relay: unknown argument %s\n", argv[i]);
            return 2;
        }
    }
    if (sodium_init() < 0) {
        std::fprintf(stderr, "quillo-relay: libsodium cannot start\n");
        return 1;
    }
    const relay::ConfigResult loaded = relay::loadConfig(configPath);
    if (!loaded.config) {
        std::fprintf(stderr, "quillo-relay: %s\n", loaded.error.c_str());
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // One descriptor per desktop: take all the system allows this process.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    relay::log::setInstance(loaded.config->instance);

    boost::asio::io_context io(1);
    relay::Server server(io, *loaded.config);
    if (!server.start())
        return 1;
    // Tests and scripts read the port from here when they asked for any free one.
    std::printf("quillo-relay listening on port %u\n", unsigned(server.port()));
    std::fflush(stdout);

    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    signals.async_wait([&](boost::system::error_code ec, int) {
        if (!ec)
            server.shutdown();
    });
    io.run();
    // Connections the grace time left open end here, while the server still exists.
    server.abortAll();
    io.restart();
    io.run_for(std::chrono::seconds(2));
    return 0;
}
