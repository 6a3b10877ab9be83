#include "core/routing/route_table.h"
#include "features/feature_routes.h"

#include <benchmark/benchmark.h>

// Route matching runs on every navigation; it must stay far below a frame.
static void BM_MatchRoute(benchmark::State& state) {
    features::registerRoutes();
    const QStringList locations = {QStringLiteral("/accounts"), QStringLiteral("/item-stats/123456"),
                                   QStringLiteral("/chat/u2i-abcdef"), QStringLiteral("/unknown/path")};
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(RouteTable::match(locations.at(i++ % locations.size())));
    }
}
BENCHMARK(BM_MatchRoute);

BENCHMARK_MAIN();
