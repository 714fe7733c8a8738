// Store benchmark: how long one autosave takes against what the disk itself needs.
//
// Builds stores of 1, 10, 100 and 1,000 patients (one fully answered start-of-care assessment
// each) and one near 24 MiB, and for each size starts `halvane-headless` afresh on it and prints:
//   - the autosave round trip as the page makes it (save_assessment, then get_state) p50/p95;
//   - the raw durable write of the same bytes in the same folder, measured in the same run,
//     interleaved with the round trips (write a temporary file, fsync, rename, fsync the folder);
//   - their ratio (p50 / p50);
//   - get_state alone p50/p95, and the first get_state after start (the store is read cold);
//   - the server's peak resident memory (VmHWM), absolute and as a multiple of the store file,
//     and what it holds beyond an empty profile's server (its code, catalog and field index,
//     measured first) as a multiple of the store file;
//   - the page's share: parsing the get_state answer in JavaScript as the page does after every
//     save (node running bench/store/page_parse.js; skipped when node is not found).
//
// Patients up to 100 are made through the API one by one. Larger stores repeat the last patient
// and its assessment (fresh ids, with their two activity entries) through the store library while
// the server is stopped, which gives the same file the API would have written in a fraction of
// the time; every measurement is then made through the API again.
//
//   bench/store/run [--rounds N] [--sizes 1,10,100,1000,24MiB] [--keep DIR] [--program PATH]
// (--program: another halvane-headless, to compare two builds with the same benchmark)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/headless_process.h"
#include "support/http_client.h"
#include "platform/platform.h"
#include "store/store.h"

namespace fs = std::filesystem;
using halvane::testing::HeadlessProcess;
using halvane::testing::HttpConnection;
using halvane::testing::HttpReply;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uintmax_t kLargeTarget = 24u * 1024 * 1024 - 256 * 1024;  // "near 24 MiB"

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

[[noreturn]] void die(const std::string& what) {
  std::cerr << "store_bench: " << what << "\n";
  std::exit(1);
}

// The page's requests: its headers, its "{}" body for actions without arguments, and a
// connection kept alive for as long as the server keeps it (it closes after a request whose body
// it does not read, such as get_state's).
class Api {
 public:
  explicit Api(const HeadlessProcess& app)
      : port_(app.port()),
        headers_{{"Origin", app.base()}, {"X-OASIS-Session", app.token()}, {"Content-Type", "application/json"}} {}

  HttpReply call(const std::string& action, const std::string& body = "{}") {
    if (!conn_) conn_.emplace(port_, std::chrono::milliseconds(600'000));
    HttpReply r = conn_->send("POST", "/api/" + action, headers_, body);
    if (r.status != 200) die(action + " answered HTTP " + std::to_string(r.status));
    if (auto c = r.header("Connection"); c && halvane::testing::headerNameEquals(*c, "close")) conn_.reset();
    return r;
  }
  json callJson(const std::string& action, const std::string& body = "{}") {
    json j = json::parse(call(action, body).body, nullptr, false);
    if (j.is_discarded() || !j.value("ok", false)) die(action + " failed: " + j.dump().substr(0, 300));
    return j;
  }

 private:
  int port_;
  std::optional<HttpConnection> conn_;
  halvane::testing::HeaderList headers_;
};

// Every catalog item that applies at start of care answered, as a user who filled in the whole
// form would leave it.
json socValues(const json& catalog) {
  json values = json::object();
  for (const auto& item : catalog) {
    const auto& times = item.value("timepoints", json::array());
    if (std::find(times.begin(), times.end(), "SOC") == times.end()) continue;
    const std::string type = item.value("type", "text");
    const json options = item.value("options", json::array());
    std::string first = options.empty() ? "" : options[0][0].get<std::string>();
    if (type == "multiselect") {
      values[item["code"].get<std::string>()] = first.empty() ? json::array() : json::array({first});
    } else if (type == "select") {
      values[item["code"].get<std::string>()] = first;
    } else if (type == "date") {
      values[item["code"].get<std::string>()] = "2026-09-01";
    } else {
      values[item["code"].get<std::string>()] = "TEST";
    }
  }
  values["M0100"] = "1";
  values["M0090"] = "2026-09-03";
  values["M0030"] = "2026-09-01";
  return values;
}

void addPatient(Api& api, const json& values, int n) {
  char pid[32];
  std::snprintf(pid, sizeof pid, "SYN-%05d", n);
  json patient = {{"first", "Test"}, {"last", "Patient " + std::to_string(n)}, {"patient_id", pid}, {"dob", "1948-04-18"}};
  std::string id = api.callJson("save_patient", patient.dump())["id"];
  api.callJson("save_assessment", json{{"patientId", id}, {"values", values}}.dump());
}

// Repeats the last patient and its assessment until `until(data, bytes)` holds, in one change of
// the store (the server is stopped: the profile is this process's).
template <class Until>
void cloneInStore(const fs::path& dataDir, Until until) {
  auto store = halvane::store::newStore(dataDir, halvane::platform::defaultPlatform());
  if (!store) die(store.error().message);
  auto done = (*store)->update([&](halvane::store::Transaction& tx) -> halvane::Status {
    halvane::store::Data& data = tx.data;
    const halvane::store::Patient patient = data.patients.back();
    const halvane::store::Assessment assessment = data.assessments.back();
    std::size_t current = halvane::store::serialize(data).size();
    std::size_t perPatient = 0;
    int n = static_cast<int>(data.patients.size());
    while (!until(data, current)) {
      halvane::store::Patient p = patient;
      p.id = *tx.newRecordId();
      char pid[32];
      std::snprintf(pid, sizeof pid, "SYN-%05d", ++n);
      p.patientId = pid;
      p.last = "Patient " + std::to_string(n);
      halvane::store::Assessment a = assessment;
      a.id = *tx.newRecordId();
      a.patientId = p.id;
      halvane::store::Values values = a.values.unpack();
      values["M0020"] = p.patientId;
      values["M0040_LAST"] = p.last;
      a.values = values;
      data.patients.push_back(p);
      tx.audit("patient_saved", p.id);
      data.assessments.push_back(std::move(a));
      tx.audit("assessment_saved", data.assessments.back().id);
      if (perPatient == 0) {
        std::size_t now = halvane::store::serialize(data).size();
        perPatient = now - current;
        current = now;
      } else {
        current += perPatient;
      }
    }
    return halvane::ok();
  });
  if (!done) die(done.error().message);
}

// What the disk needs for the same bytes: temporary file, write, fsync, close, rename, fsync dir.
double rawDurableWrite(const fs::path& dir, const std::string& bytes) {
  const fs::path tmp = dir / ".bench-raw.tmp";
  const fs::path target = dir / "bench-raw.bin";
  auto start = Clock::now();
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) die("open " + tmp.string());
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) die("write " + tmp.string());
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) die("fsync " + tmp.string());
  if (::rename(tmp.c_str(), target.c_str()) != 0) die("rename");
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0 || ::fsync(dfd) != 0) die("fsync " + dir.string());
  ::close(dfd);
  return ms(Clock::now() - start);
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

long peakRssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

struct Stats {
  double p50 = 0, p95 = 0;
};
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
  return {at(0.5), at(0.95)};
}

// The page's share, measured by node on the saved answer; empty when node cannot run.
std::string pageShare(const fs::path& script, const fs::path& body) {
  std::string cmd = "node '" + script.string() + "' '" + body.string() + "' 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[256];
  std::string out;
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  if (::pclose(p) != 0) return "";
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

struct Options {
  int rounds = 20;
  std::vector<std::string> sizes = {"1", "10", "100", "1000", "24MiB"};
  fs::path keep;
  std::string program = halvane::testing::kHeadlessPath;
};

Options parseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--rounds") {
      o.rounds = std::max(3, std::atoi(next().c_str()));
    } else if (a == "--sizes") {
      o.sizes.clear();
      std::stringstream ss(next());
      for (std::string s; std::getline(ss, s, ',');) o.sizes.push_back(s);
    } else if (a == "--keep") {
      o.keep = next();
    } else if (a == "--program") {
      o.program = next();
    } else {
      die("usage: store_bench [--rounds N] [--sizes 1,10,100,1000,24MiB] [--keep DIR] [--program PATH]");
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  // The client's own buffers as large as the answers should cost as little as the server's.
  halvane::platform::keepFreedMemoryForReuse();
  const fs::path root = options.keep.empty() ? halvane::testing::makeTempRoot("halvane-bench") : options.keep;
  fs::create_directories(root);
  // The store library in this process must find the same profile and key as the server.
  ::setenv("APPDATA", (root / "appdata").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("HOME", (root / "home").c_str(), 1);
  const fs::path pageScript = fs::path(HALVANE_SOURCE_DIR) / "bench/store/page_parse.js";

  HeadlessProcess::Options start;
  start.root = root;
  start.program = options.program;

  std::printf("store benchmark: %d rounds per size; times in ms (p50/p95), memory in MB\n", options.rounds);
  double baseMB = 0;
  {
    // The empty profile's server after one get_state: what every size pays before its data.
    const fs::path emptyRoot = root / "empty";
    HeadlessProcess::Options empty = start;
    empty.root = emptyRoot;
    auto app = HeadlessProcess::start(empty);
    Api(app).call("get_state");
    baseMB = peakRssKiB(app.pid()) / 1024.0;
    app.stop();
    fs::remove_all(emptyRoot);
  }
  std::printf("empty profile: peak RSS %.1f MB\n", baseMB);
  std::printf("%-9s %9s | %15s %13s %6s | %13s %7s | %9s %5s %6s | %s\n", "patients", "store MB", "round trip",
              "raw write", "ratio", "get_state", "cold", "peak RSS", "x", "x data", "page parse+normalize");

  json values;
  int patients = 0;
  for (const std::string& size : options.sizes) {
    const bool large = size.find("MiB") != std::string::npos;
    const int want = large ? 0 : std::atoi(size.c_str());
    {
      auto app = HeadlessProcess::start(start);
      Api api(app);
      if (values.is_null()) values = socValues(api.callJson("get_state")["catalog"]);
      // Up to 100 patients through the API (and always the first one, which larger stores repeat).
      for (; patients < std::max(1, std::min(want, 100)); ++patients) addPatient(api, values, patients + 1);
      app.stop();
    }
    if (large) {
      cloneInStore(root / "appdata/KAVEL/Halvane-Preview",
                   [](const halvane::store::Data&, std::size_t bytes) { return bytes >= kLargeTarget; });
    } else if (patients < want) {
      cloneInStore(root / "appdata/KAVEL/Halvane-Preview",
                   [want](const halvane::store::Data& d, std::size_t) { return d.patients.size() >= std::size_t(want); });
    }

    auto app = HeadlessProcess::start(start);
    Api api(app);
    auto t0 = Clock::now();
    HttpReply first = api.call("get_state");
    const double cold = ms(Clock::now() - t0);
    json state = json::parse(first.body);
    patients = static_cast<int>(state["data"]["patients"].size());
    json draft = state["data"]["assessments"][0];

    std::vector<double> rounds, raws, reads;
    for (int i = 0; i < options.rounds; ++i) {
      draft["values"]["M0014"] = i % 2 ? "OH" : "OK";  // a real change, as a keystroke makes
      const std::string body = draft.dump();
      auto s = Clock::now();
      api.call("save_assessment", body);
      api.call("get_state");
      rounds.push_back(ms(Clock::now() - s));
      raws.push_back(rawDurableWrite(app.dataDir(), readFile(app.storePath())));
    }
    HttpReply last;
    for (int i = 0; i < options.rounds; ++i) {
      auto s = Clock::now();
      last = api.call("get_state");
      reads.push_back(ms(Clock::now() - s));
    }
    const long rss = peakRssKiB(app.pid());
    const double storeMB = static_cast<double>(fs::file_size(app.storePath())) / 1e6;
    const fs::path bodyFile = root / "get_state.json";
    std::ofstream(bodyFile, std::ios::binary) << last.body;
    const std::string page = pageShare(pageScript, bodyFile);
    fs::remove(bodyFile);
    app.stop();

    Stats r = stats(rounds), w = stats(raws), g = stats(reads);
    char round[32], raw[32], get[32];
    std::snprintf(round, sizeof round, "%.1f/%.1f", r.p50, r.p95);
    std::snprintf(raw, sizeof raw, "%.1f/%.1f", w.p50, w.p95);
    std::snprintf(get, sizeof get, "%.1f/%.1f", g.p50, g.p95);
    const double storeMiB = storeMB / 1.048576;
    std::printf("%-9d %9.2f | %15s %13s %5.1fx | %13s %7.1f | %9.1f %5.1f %6.1f | %s\n", patients, storeMB, round,
                raw, r.p50 / w.p50, get, cold, rss / 1024.0, rss / 1024.0 / storeMiB,
                (rss / 1024.0 - baseMB) / storeMiB, page.empty() ? "-" : page.c_str());
    std::fflush(stdout);
  }
  if (options.keep.empty()) fs::remove_all(root);
  return 0;
}
