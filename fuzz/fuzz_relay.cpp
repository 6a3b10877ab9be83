// What reaches the relay server from outside: a marketplace webhook body and a desktop's frame.
// The same bytes are read both ways; what comes out must keep the relay's promises.
#include "webhook_event.h"
#include "wire/frames.h"

#include <boost/json/parse.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// A broken promise aborts, so libFuzzer keeps the input like a crash's.
#define FUZZ_CHECK(cond)                                                                                     \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);              \
            std::abort();                                                                                    \
        }                                                                                                    \
    } while (0)

namespace {

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80           ? 1
                              : (c >> 5) == 0x6  ? 2
                              : (c >> 4) == 0xE  ? 3
                              : (c >> 3) == 0x1E ? 4
                                                 : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += n;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    // A webhook for user 42: only that user's events come out, whole and within bounds, and the bus
    // form carries them unchanged.
    if (const auto event = relay::readWebhook(input, "42")) {
        FUZZ_CHECK(event->userId == "42");
        FUZZ_CHECK(!event->chatId.empty() && !event->messageId.empty());
        FUZZ_CHECK(event->text.size() <= relay::kMaxEventText);
        FUZZ_CHECK(validUtf8(event->text) && validUtf8(event->chatId) && validUtf8(event->messageId));
        FUZZ_CHECK(event->kind == relay::WebhookEvent::Kind::NewMessage || event->text.empty());
        const auto back = relay::decodeEvent(relay::encodeEvent(*event));
        FUZZ_CHECK(back && *back == *event);
        // The frame made of it is JSON whose data says the same.
        const std::string frame =
            wire::messageNewText({event->chatId, event->messageId, event->text, "Имя", "Чат", "label"});
        boost::system::error_code ec;
        const boost::json::value v = boost::json::parse(frame, ec);
        FUZZ_CHECK(!ec && v.is_object());
        FUZZ_CHECK(v.at("data").at("text").as_string() == event->text);
    }
    // The bus form read straight from the outside never throws and keeps its own bounds.
    if (const auto event = relay::decodeEvent(input))
        FUZZ_CHECK(!event->userId.empty() && event->text.size() <= relay::kMaxEventText);

    // A desktop's frame.
    const wire::ClientFrame frame = wire::readClientFrame(input);
    switch (frame.kind) {
    case wire::ClientFrame::Kind::Subscribe:
        FUZZ_CHECK(!frame.accountId.empty() && frame.accountId.size() <= wire::kMaxAccountIdBytes);
        FUZZ_CHECK(!frame.accessToken.empty() && frame.accessToken.size() <= wire::kMaxTokenBytes);
        FUZZ_CHECK(validUtf8(frame.accountId));
        break;
    case wire::ClientFrame::Kind::Other:
        FUZZ_CHECK(frame.type.size() <= 64);
        break;
    case wire::ClientFrame::Kind::Malformed:
        // A refusal's reason is the relay's own short text, never a piece of the frame.
        FUZZ_CHECK(frame.problem == "not JSON" || frame.problem == "not an object" ||
                   frame.problem == "no type" || frame.problem == "unknown event" ||
                   frame.problem == "no data" ||
                   frame.problem == "account_id and access_token are required" ||
                   frame.problem == "bad account_id" || frame.problem == "bad access_token");
        break;
    case wire::ClientFrame::Kind::Ping:
        break;
    }
    return 0;
}
