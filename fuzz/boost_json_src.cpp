// Boost.JSON compiled into the fuzz targets with their instrumentation, so libFuzzer sees
// the parser's branches too; these definitions take precedence over the shared library's.
#include <boost/json/src.hpp>
