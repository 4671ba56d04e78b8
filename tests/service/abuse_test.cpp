// Clients that misbehave against the real service on loopback: each case holds the figure that
// shows the service kept serving (bytes taken, a real decode's wait, when a connection is cut).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "abuse_client.h"
#include "qr_fixture.h"
#include "service_harness.h"

namespace varnelle::service::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A whole road for a real code, and how long it took.
double timed_road(const RunningService& service, const std::string& text) {
  const auto start = Clock::now();
  EXPECT_EQ(decode_through_service(service, qr_png(text)), std::vector<std::string>{text});
  return seconds_since(start);
}

struct HeadCase {
  const char* label;
  std::string line;  // sent after the request line, again and again
  int times;         // 0: until the service cuts the client off
};

TEST(ServiceAbuse, OversizeHeadsAreCutOffWith431) {
  RunningService service;
  const std::vector<HeadCase> cases = {
      {"endless header lines", "X-Filler: " + std::string(40, 'f') + "\r\n", 0},
      {"a head of few bytes but too many fields", "A: b\r\n", 150},
  };
  for (const HeadCase& c : cases) {
    SCOPED_TRACE(c.label);
    AbuseClient client(service.port(), true);
    ASSERT_TRUE(client.send("GET /deqr/ HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    std::size_t sent = 0;
    for (int i = 0; (c.times == 0 || i < c.times) && sent < 8 * 1024 * 1024; ++i) {
      if (!client.send(c.line)) break;
      sent += c.line.size();
    }
    client.send("\r\n");
    // What the socket buffers took before the refusal came, not the 8 MB on offer.
    EXPECT_LT(sent, 1024 * 1024u);
    EXPECT_TRUE(client.read_until_closed(5s).starts_with("HTTP/1.1 431")) << sent;
  }
  EXPECT_NE(service.log_text().find("- - 431 "), std::string::npos) << service.log_text();
  timed_road(service, "after the heads");
}

TEST(ServiceAbuse, SlowAndIdleClientsTakeNoWorkerAndAreCutAtTheirDeadline) {
  ServiceOptions options;
  options.threads = 2;
  options.http.handshake = 2s;
  options.http.head = 3s;
  RunningService service(options);

  // Eight that never start TLS, eight that send one header byte at a time.
  std::vector<std::unique_ptr<AbuseClient>> idle, slow;
  for (int i = 0; i < 8; ++i) {
    idle.push_back(std::make_unique<AbuseClient>(service.port(), false));
    slow.push_back(std::make_unique<AbuseClient>(service.port(), true));
    ASSERT_TRUE(slow.back()->send("GET /deqr/ HTTP/1.1\r\n"));
  }
  std::atomic<bool> trickling = true;
  std::thread trickle([&] {
    while (trickling) {
      for (auto& client : slow) client->send("X");
      std::this_thread::sleep_for(200ms);
    }
  });
  // With a worker held by each slow client, this waited for their deadlines.
  EXPECT_LT(timed_road(service, "while others dawdle"), 2.0);

  // Each is cut when its whole head or handshake is late, however often it sends a byte.
  const auto start = Clock::now();
  for (auto& client : idle) EXPECT_TRUE(client->closed_within(4s));
  for (auto& client : slow) EXPECT_TRUE(client->closed_within(4s));
  EXPECT_LT(seconds_since(start), 4.0);
  trickling = false;
  trickle.join();
}

TEST(ServiceAbuse, OneAddressHoldsOnlyItsShareOfConnections) {
  ServiceOptions options;
  options.http.connections_per_address = 4;
  RunningService service(options);
  std::vector<std::unique_ptr<AbuseClient>> held;
  for (int i = 0; i < 4; ++i) held.push_back(std::make_unique<AbuseClient>(service.port(), true));
  for (auto& client : held) EXPECT_TRUE(client->connected());
  AbuseClient one_too_many(service.port(), true);
  EXPECT_FALSE(one_too_many.connected());
  held.clear();
  std::this_thread::sleep_for(200ms);  // the service sees the closes
  timed_road(service, "room again");
}

TEST(ServiceAbuse, ATrustedProxyIsNotHeldToTheConnectionsOfOneAddress) {
  ServiceOptions options;
  options.http.connections_per_address = 4;
  options.trusted_proxy = "127.0.0.1";
  RunningService service(options);
  std::vector<std::unique_ptr<AbuseClient>> held;
  for (int i = 0; i < 6; ++i) held.push_back(std::make_unique<AbuseClient>(service.port(), true));
  for (auto& client : held) EXPECT_TRUE(client->connected());
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<AbuseClient>(service.port(), true, "127.0.0.2"));
    EXPECT_TRUE(held.back()->connected());
  }
  AbuseClient one_too_many(service.port(), true, "127.0.0.2");
  EXPECT_FALSE(one_too_many.connected());
}

TEST(ServiceAbuse, ASecondServiceOnATakenPortSaysWhich) {
  RunningService first;
  ServiceOptions options;
  options.port = first.port();
  options.state_dir = first.service().identity().cert_file.parent_path();
  Service second(options, nullptr);
  std::string error;
  EXPECT_FALSE(second.start(error));
  EXPECT_NE(error.find("port " + std::to_string(first.port())), std::string::npos) << error;
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  timed_road(first, "still the first");
}

TEST(ServiceAbuse, StoppingDropsSlowClientsAndFinishesRepliesInFlight) {
  auto service = std::make_unique<RunningService>();
  AbuseClient slow(service->port(), true);
  ASSERT_TRUE(slow.send("POST /upload.php?kid=varnelle HTTP/1.1\r\nHost: x\r\n"));
  AbuseClient half_body(service->port(), true);
  ASSERT_TRUE(half_body.send("POST /apis/up/deqrimg HTTP/1.1\r\nHost: x\r\n"
                             "Content-Length: 100\r\n\r\nimg="));
  std::this_thread::sleep_for(100ms);
  const auto start = Clock::now();
  service.reset();
  EXPECT_LT(seconds_since(start), 2.5);
  EXPECT_TRUE(slow.closed_within(1s));
  EXPECT_TRUE(half_body.closed_within(1s));
}

TEST(ServiceAbuse, PicturesWithMorePixelsThanAnyCodeNeedsAreRefusedUnread) {
  RunningService service;
  const auto bomb = blank_png(16384, 16384);
  ASSERT_LT(bomb.size(), 64 * 1024u);
  std::string cookie = service.session_cookie();
  Reply stored = service.upload(bomb, cookie);
  ASSERT_EQ(stored.status, 200);
  const auto start = Clock::now();
  Reply decoded = service.decode(upload_path(stored.body), cookie);
  EXPECT_LT(seconds_since(start), 2.0);  // refused from its header, not decoded and then refused
  EXPECT_EQ(decoded.status, 413);
  EXPECT_NE(json_message(decoded.body).find("pixels"), std::string::npos) << decoded.body;
  EXPECT_NE(decoded.body.find("\"info\":{\"data\":[]}"), std::string::npos) << decoded.body;
}

TEST(ServiceAbuse, ADecodeThatWaitedTooLongIsAnswered503AndSmallOnesPassLargeOnes) {
  ServiceOptions options;
  options.decode_memory = 64 * 1024 * 1024;
  options.decode_wait = std::chrono::seconds(0);
  RunningService service(options);
  // Two big pictures at once: the second finds the share of large ones taken and cannot wait at
  // all. A real code among them has a share of its own.
  const auto big = blank_png(4000, 4000);
  struct Road {
    std::string cookie, path;
    int status;
  };
  const auto road = [&](const std::vector<std::uint8_t>& picture) {
    std::string cookie = service.session_cookie();
    std::string path = upload_path(service.upload(picture, cookie).body);
    const int status = service.decode(path, cookie).status;
    return Road{cookie, path, status};
  };
  auto first = std::async(std::launch::async, road, big);
  auto second = std::async(std::launch::async, road, big);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(road(qr_png("small")).status, 200);
  std::vector<Road> roads = {first.get(), second.get()};
  std::ranges::sort(roads, {}, &Road::status);
  EXPECT_EQ(roads[0].status, 200);
  EXPECT_EQ(roads[1].status, 503);
  // The busy one kept its upload: asking again is enough.
  EXPECT_EQ(service.decode(roads[1].path, roads[1].cookie).status, 200);
}

TEST(ServiceAbuse, LargePicturesNeverKeepEveryRequestThreadWaiting) {
  ServiceOptions options;
  options.threads = 4;  // at most two large decodes wait, one of them from any one address
  RunningService service(options);
  const auto big = blank_png(4096, 4096);
  const auto road = [&](const std::vector<std::uint8_t>& picture) {
    std::string cookie = service.session_cookie();
    return service.decode(upload_path(service.upload(picture, cookie).body), cookie).status;
  };
  const ServiceFrom photographer(service, "127.0.0.3");
  const std::string cookie = photographer.session_cookie();
  const std::string photo = upload_path(photographer.upload(qr_photo_jpeg("mine"), cookie).body);
  std::vector<std::future<int>> bigs;
  for (int i = 0; i < 6; ++i) bigs.push_back(std::async(std::launch::async, road, big));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(road(qr_png("small")), 200);
  // Nor does one address take every place: a photo from another still waits its turn.
  EXPECT_EQ(photographer.decode(photo, cookie).status, 200);
  std::vector<int> statuses;
  for (auto& status : bigs) statuses.push_back(status.get());
  EXPECT_NE(std::ranges::count(statuses, 200), 0) << ::testing::PrintToString(statuses);
  EXPECT_NE(std::ranges::count(statuses, 503), 0) << ::testing::PrintToString(statuses);
}

TEST(ServiceAbuse, LargePicturesOfOneAddressDelayAnothersPhotoByAboutOneDecode) {
  ServiceOptions options;
  options.threads = 24;  // room for the attacker's six to wait at once
  options.decode_wait = std::chrono::seconds(60);  // however slow the machine, all are decoded
  RunningService service(options);
  const ServiceFrom attacker(service, "127.0.0.2");
  const ServiceFrom photographer(service, "127.0.0.3");
  const auto bomb = blank_png(4096, 4096);
  const auto photo = qr_photo_jpeg("a real photo");
  std::mutex mutex;
  std::vector<std::string> finished;
  const auto road = [&](const ServiceClient& from, const std::vector<std::uint8_t>& picture,
                        std::string who) {
    std::string cookie = from.session_cookie();
    Reply decoded = from.decode(upload_path(from.upload(picture, cookie).body), cookie);
    EXPECT_EQ(decoded.status, 200) << who << ": " << decoded.body;
    std::lock_guard lock(mutex);
    finished.push_back(who);
  };
  std::vector<std::future<void>> roads;
  for (int i = 0; i < 6; ++i) {
    roads.push_back(std::async(std::launch::async, road, std::cref(attacker), std::cref(bomb),
                               "bomb"));
  }
  std::this_thread::sleep_for(300ms);  // all six in line
  road(photographer, photo, "photo");
  for (auto& r : roads) r.get();
  // First come, first served would put the photo after all six.
  const auto after_photo = finished.end() - std::ranges::find(finished, "photo") - 1;
  EXPECT_GE(after_photo, 2) << ::testing::PrintToString(finished);
}

}  // namespace
}  // namespace varnelle::service::testing
