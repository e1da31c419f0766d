/*
 * Routes one HTTP request by path and method, asks the score storage, and builds the reply as
 * JSON, replay bytes, a site file or metrics text. Handle is the way in: it splits the path, picks
 * a handler and turns storage exceptions into 400 or 503. An upload passes size, token and header
 * checks before the storage sees it, and a callback announces a newly queued game. Concurrent
 * requests share the rejection counts and the request statistics, each behind its own mutex, and
 * the next purge time, claimed by an atomic exchange.
 */
#include "api.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "core/daily.h"
#include "log.h"
#include "replay_header.h"

using nlohmann::json;

namespace server {

namespace {

// A page of a table holds at most this many entries.
constexpr int kTableLimit = 100;
// Refused games' old files are purged at most this often, by an upload.
constexpr int64_t kPurgeEveryMs = 60 * 60 * 1000;
// A token is a player's secret, a random string the game makes; this bounds
// what the storage has to hash.
constexpr size_t kMaxTokenBytes = 256;

// The replace handler swaps invalid UTF-8 for the replacement character. By default dump throws on
// such bytes, and Handle has no catch for that exception, so a player name with stray bytes must
// not reach it. The indent of -1 gives compact output.
Response Json(int status, const json& body) {
    Response r;
    r.status = status;
    r.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return r;
}

// "/api/replays/7" gives "api", "replays", "7". A trailing slash adds an empty last part, so
// "/api/replays/" has three parts and not two, and "/" gives one empty part. Only an empty path
// gives no parts at all.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 1;  // past the leading '/'
    // The bound is <= so that an empty part after a final slash is still recorded; the last round
    // sets start to size + 1, which ends the loop.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// A replay id: 1 to 18 decimal digits, above 0.  Anything else (signs,
// spaces, hex, overflow) is no id.
int64_t ParseId(const std::string& text) {
    // Eighteen digits reach at most 999 999 999 999 999 999, which fits an int64_t, so the loop
    // below needs no overflow check. The result 0 stands for both a malformed text and a literal
    // zero; leading zeros are accepted, so "007" is 7.
    if (text.empty() || text.size() > 18) return 0;
    int64_t id = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        id = id * 10 + (c - '0');
    }
    return id;
}

// The value of key in a query string ("a=1&b=2"), undecoded; empty when
// absent.
std::string QueryValue(const std::string& query, const std::string& key) {
    size_t start = 0;
    while (start <= query.size()) {
        size_t amp = query.find('&', start);
        if (amp == std::string::npos) amp = query.size();
        const std::string pair = query.substr(start, amp - start);
        const size_t eq = pair.find('=');
        // In "limit=10&offset=20" the second pair starts at 9 and its '=' is at 6, so "offset"
        // yields "20". The first match wins when a key is repeated. A key without '=' or with
        // nothing after it gives the same empty string as an absent key, so callers use their
        // default for all three.
        if (pair.substr(0, eq) == key) return eq == std::string::npos ? "" : pair.substr(eq + 1);
        start = amp + 1;
    }
    return "";
}

// A whole decimal number of 1 to 18 digits in [low, high], or -1.
int64_t Count(const std::string& text, int64_t low, int64_t high) {
    // The same 18-digit bound as in ParseId keeps n from overflowing. Since -1 is the failure
    // value, low must not be negative, or a valid result could be taken for an error.
    if (text.empty() || text.size() > 18) return -1;
    int64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n < low || n > high ? -1 : n;
}

// %XX decoded; false for a broken escape.
bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        // Both hex digits are checked before stoi, which would otherwise accept a sign or stop
        // early at a bad second character. "a%2Fb" becomes "a/b"; "a%2" is refused because the
        // second digit would lie past the end. A '+' stays a '+'.
        if (i + 2 >= text.size() || !std::isxdigit((unsigned char)text[i + 1]) ||
            !std::isxdigit((unsigned char)text[i + 2]))
            return false;
        *out += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
        i += 2;
    }
    return true;
}

// A mode without a word becomes JSON null, so the key is still present in the reply.
json ModeJson(int mode) {
    const char* w = ModeWord(mode);
    return w ? json(w) : json(nullptr);
}

// With known false the number is not looked up and the result is null; Replay passes false until a
// game is verified.
json SkillJson(int skill, bool known) {
    const char* w = known ? SkillWord(skill) : nullptr;
    return w ? json(w) : json(nullptr);
}

// A page's offset and limit from the query; false with the error response.
bool PageQuery(const std::string& query, int64_t* offset, int64_t* limit, Response* error);

// Escapes a Prometheus label value: backslash and double quote get a backslash in front, and a
// newline becomes a backslash and the letter n. An unescaped quote or newline in a refusal reason
// would end the label or the sample line early and spoil the metrics text.
std::string LabelValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// An absent or empty value takes the default, offset 0 and limit kTableLimit; anything else goes
// through Count, so limit=0 and limit=101 are both refused rather than clamped. If both are bad,
// the offset's error is the one reported. On false the two numbers must not be used.
bool PageQuery(const std::string& query, int64_t* offset, int64_t* limit, Response* error) {
    const std::string offset_word = QueryValue(query, "offset");
    const std::string limit_word = QueryValue(query, "limit");
    *offset = offset_word.empty() ? 0 : Count(offset_word, 0, 999'999'999'999);
    *limit = limit_word.empty() ? kTableLimit : Count(limit_word, 1, kTableLimit);
    if (*offset < 0) *error = Json(400, json{{"error", "offset must be a whole number from 0"}});
    else if (*limit < 0)
        *error = Json(400, json{{"error", "limit must be a whole number from 1 to " + std::to_string(kTableLimit)}});
    return *offset >= 0 && *limit >= 0;
}

json EntriesJson(const store::TablePage& page) {
    json entries = json::array();
    for (const store::TableEntry& e : page.entries) {
        entries.push_back({{"rank", e.rank},
                           {"name", e.name},
                           {"score", e.score},
                           {"height", e.height},
                           {"id", e.id},
                           {"verified_at", IsoTime(e.verified_at)}});
    }
    return entries;
}

}  // namespace

Response Error(int status, const std::string& message) { return Json(status, json{{"error", message}}); }

// When there is no '?', find returns npos and substr keeps the whole target.
std::string PathOf(const std::string& target) { return target.substr(0, target.find('?')); }

constexpr double RequestMetrics::kBounds[];

// Buckets are cumulative, as a Prometheus histogram requires: the time is added to each bucket
// whose bound it does not exceed, not just to the tightest one. One call can stand for several
// requests of equal duration: times = 3 at 0.5 s adds 3 to the count and 1.5 to the sum.
void RequestMetrics::Record(int status, double seconds, int64_t times) {
    std::lock_guard<std::mutex> lock(mutex_);
    by_status_[status] += times;
    for (int i = 0; i < kBuckets; ++i)
        if (seconds <= kBounds[i]) buckets_[i] += times;
    count_ += times;
    sum_ += seconds * (double)times;
}

// The lock is held for the whole text, so the buckets, the sum and the count come from the same
// moment and a scrape cannot show a bucket larger than the total.
std::string RequestMetrics::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string out =
        "# HELP velkaris_http_requests_total Requests answered by this process, by status.\n"
        "# TYPE velkaris_http_requests_total counter\n";
    for (const auto& [status, n] : by_status_)
        out += "velkaris_http_requests_total{status=\"" + std::to_string(status) + "\"} " + std::to_string(n) + "\n";
    out +=
        "# HELP velkaris_http_request_duration_seconds Time from a request's whole arrival to its answer.\n"
        "# TYPE velkaris_http_request_duration_seconds histogram\n";
    // Each number is formatted on its own (a %g or %.17g fits its buffer
    // whatever the value) and the lines are joined as strings, so no count
    // can cut a line short.
    auto number = [](const char* format, double v) {
        char text[40];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    const std::string bucket = "velkaris_http_request_duration_seconds_bucket{le=\"";
    for (int i = 0; i < kBuckets; ++i)
        out += bucket + number("%g", kBounds[i]) + "\"} " + std::to_string(buckets_[i]) + "\n";
    // The +Inf bucket takes every request, so it is the total count and needs no counter of its
    // own.
    out += bucket + "+Inf\"} " + std::to_string(count_) + "\n";
    out += "velkaris_http_request_duration_seconds_sum " + number("%.17g", sum_) + "\n";
    out += "velkaris_http_request_duration_seconds_count " + std::to_string(count_) + "\n";
    return out;
}

// The store is a function that handlers call when they need it, so a request answered without the
// storage never asks for one. A null site makes Static answer 404, and an empty submitted callback
// is skipped. The site is kept as a bare pointer, so it must outlive this object.
Api::Api(std::function<store::Store&()> store, const Site* site, std::function<void()> submitted)
    : store_(std::move(store)), site_(site), submitted_(std::move(submitted)) {}

// Paths under /api that match no route end in 404 here and never fall through to the site's files.
// Within a route the method is checked before the arguments, so a POST to a replay id gets 405
// even if the id is malformed.
Response Api::Handle(const Request& request) {
    const std::string path = PathOf(request.target);
    const size_t q = request.target.find('?');
    const std::string query = q == std::string::npos ? "" : request.target.substr(q + 1);
    const std::vector<std::string> parts = Split(path);
    // HEAD takes the same route as GET and gets the same Response, body included.
    const bool get = request.method == "GET" || request.method == "HEAD";
    auto not_allowed = [](const char* allow) {
        Response r = Error(405, "method not allowed");
        r.headers.emplace_back("Allow", allow);
        return r;
    };
    try {
        // This must come before parts[0] is read: an empty path gives an empty vector. A target
        // that does not begin with a slash, such as "*", also stops here.
        if (path.empty() || path[0] != '/') return Error(400, "bad path");
        if (parts[0] == "api") {
            if (parts.size() == 2 && parts[1] == "replays") {
                if (request.method != "POST") return not_allowed("POST");
                return Submit(request);
            }
            if ((parts.size() == 3 || parts.size() == 4) && parts[1] == "replays") {
                // An unknown fourth part is a 404 whatever the method, so this check precedes the
                // one for 405.
                if (parts.size() == 4 && parts[3] != "file") return Error(404, "no such path");
                if (!get) return not_allowed("GET, HEAD");
                const int64_t id = ParseId(parts[2]);
                if (id <= 0) return Error(400, "bad replay id");
                return parts.size() == 3 ? Replay(id) : File(id);
            }
            if (parts.size() == 4 && parts[1] == "tables") {
                if (!get) return not_allowed("GET, HEAD");
                return Table(parts[2], parts[3], query);
            }
            if (parts.size() == 3 && parts[1] == "daily") {
                if (!get) return not_allowed("GET, HEAD");
                return Daily(parts[2], query);
            }
            if (parts.size() == 3 && parts[1] == "players") {
                if (!get) return not_allowed("GET, HEAD");
                return PlayerPlaces(parts[2]);
            }
            return Error(404, "no such path");
        }
        // The comparison is exact: "/metrics/" is looked up among the site's files instead.
        if (path == "/metrics") {
            if (!get) return not_allowed("GET, HEAD");
            return Metrics();
        }
        if (!get) return not_allowed("GET, HEAD");
        return Static(path);
    } catch (const std::invalid_argument& e) {
        // The storage refused what the checks above let through.
        return Error(400, e.what());
    } catch (const store::StoreUnavailable& e) {
        // The storage's own message goes to the log only; the client gets a fixed sentence and a
        // 503, which tells it that the same request may succeed later.
        LogLine({{"event", "storage unavailable"}, {"error", e.what()}});
        return Error(503, "the score storage is unavailable; try again later");
    } catch (const store::StoreError& e) {
        LogLine({{"event", "storage error"}, {"error", e.what()}});
        return Error(503, "the score storage failed; try again later");
    }
}

// Counts and logs an upload that is turned away before the storage is asked, then answers 422 with
// the reason. The inner block releases the mutex before the log line is written, so slow logging
// does not hold up other uploads or a metrics scrape.
Response Api::Rejected(const Request& request, const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(rejected_mutex_);
        ++rejected_[reason];
    }
    LogLine({{"event", "upload rejected"}, {"reason", reason}, {"client", request.client},
             {"bytes", request.body.size()}});
    return Error(422, reason);
}

void Api::PurgeNow(store::Store& db) {
    // The steady clock is used because only elapsed time matters; a change to the wall clock
    // neither hastens nor delays the next purge.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    int64_t due = next_purge_.load();
    // Several uploads may find the purge due at once. The exchange succeeds for only one of them,
    // since it moves next_purge_ away from the value the others loaded; the losers return and
    // carry on with their uploads. The new time is set before the purge runs, so uploads arriving
    // meanwhile do not start a second one.
    if (now < due || !next_purge_.compare_exchange_strong(due, now + kPurgeEveryMs)) return;
    const int purged = db.PurgeRefused();
    if (purged > 0) LogLine({{"event", "refused files purged"}, {"files", purged}});
}

// The checks run from cheap to costly, and store_() is called only after they all pass, so a
// malformed upload is answered even while the storage is down.
Response Api::Submit(const Request& request) {
    // The network layer stops reading at this size already.
    if (request.body.size() > store::kMaxFileBytes) return Error(413, "a replay is at most 1 MiB");
    if (request.body.empty()) return Error(400, "the upload is empty");
    if (request.token.size() > kMaxTokenBytes) return Error(400, "token too long");
    // A file that cannot be a playable game under the standard physics is
    // turned away and not stored: the server keeps no file it would never
    // rank.
    const UploadHeader header = ReadUploadHeader(request.body);
    if (!header.ok) return Rejected(request, header.error);
    store::Upload upload{request.body, header.name, request.token, GameKey(request.body)};
    // A daily game is known by its seed, mode and skill; one of a day still
    // to come cannot have been played fairly.
    int64_t day = 0;
    if (DailyOfGame(header.seed, header.mode, header.skill, &day)) {
        // Days are compared in UTC. Tomorrow's game is rejected even a minute before midnight UTC,
        // while a game of today or of an earlier day goes on to the storage with its day set.
        if (day > TodayUtc()) return Rejected(request, "a daily game of a day that has not begun");
        upload.daily_day = day;
    }
    store::Store& db = store_();
    PurgeNow(db);
    const store::SubmitResult result = db.Submit(upload);
    const std::string name = store::TrimName(header.name);
    switch (result.outcome) {
        case store::SubmitOutcome::kAccepted:
            // Only a new game triggers the callback; a duplicate adds no job, so there is nothing
            // to announce.
            if (submitted_) submitted_();
            return Json(202, json{{"id", result.id}, {"status", "queued"}});
        case store::SubmitOutcome::kDuplicate: {
            // The first upload's id and where it stands: 202 while it waits
            // for its verdict (as for a new upload), 200 once it has one.
            const auto first = db.Get(result.id);
            // If the first upload can no longer be read, the answer falls back to queued and hence
            // 202, rather than dereferencing an empty result.
            const store::Status status = first ? first->status : store::Status::kQueued;
            return Json(status == store::Status::kQueued ? 202 : 200,
                        json{{"id", result.id}, {"status", store::StatusName(status)}, {"duplicate", true}});
        }
        case store::SubmitOutcome::kNameTaken:
            return Error(409, "the name " + name + " belongs to another player");
        case store::SubmitOutcome::kTokenMissing:
            return Error(409, "the name " + name + " needs its player's token (X-Velkaris-Token)");
        case store::SubmitOutcome::kTooManyNames:
            return Error(409, "this player already holds " + std::to_string(store::kMaxNamesPerToken) +
                                  " names; " + name + " would be one more");
        case store::SubmitOutcome::kBanned:
            return Error(403, "this player's uploads are refused");
    }
    // Each case above returns, so this is reached only by an outcome that has no case.
    return Error(400, "upload refused");
}

// Answers for a game in any state, unlike File: a queued, refused or hidden game still gets a 200
// with its status. Mode and skill are null until the game is verified, while name, score and
// height are given throughout.
Response Api::Replay(int64_t id) {
    const auto s = store_().Get(id);
    if (!s) return Error(404, "no such replay");
    const bool verified = s->status == store::Status::kVerified;
    json body{{"id", s->id},
              {"status", store::StatusName(s->status)},
              {"reason", s->reason.empty() ? json(nullptr) : json(s->reason)},
              {"mode", verified ? ModeJson(s->mode) : json(nullptr)},
              {"skill", SkillJson(s->skill, verified)},
              {"name", s->name},
              {"score", s->score},
              {"height", s->height}};
    if (verified) body["verified_at"] = IsoTime(s->verified_at);
    // A day of 0 means no daily game, so the two daily keys are left out rather than sent as null.
    if (s->daily_day > 0) {
        body["daily"] = FormatDate(s->daily_day);
        body["late"] = s->daily_late;
    }
    // A hidden game and a banned player's game give the same flag, and the key is absent
    // otherwise; clients must not expect a false.
    if (s->hidden || s->banned) body["hidden"] = true;
    return Json(200, body);
}

Response Api::File(int64_t id) {
    // Only the games the tables show are served: a stored file is never a
    // way to host bytes of one's own.
    store::Store& db = store_();
    const auto s = db.Get(id);
    if (!s || s->status != store::Status::kVerified || s->hidden || s->banned || s->taken_down)
        return Error(404, "no such replay");
    auto bytes = db.GetFile(id);
    // The row and the bytes are read in two calls, so the bytes can be absent although the row was
    // found; the reply is then the same 404.
    if (!bytes) return Error(404, "no such replay");
    Response r;
    r.content_type = "application/octet-stream";
    r.body = std::move(*bytes);
    // The file name is built from the numeric id alone, so no player text can enter the header.
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"velkaris-" + std::to_string(id) + ".rpl\"");
    return r;
}

Response Api::Table(const std::string& mode_word, const std::string& skill_word, const std::string& query) {
    const int mode = ModeFromWord(mode_word);
    const int skill = SkillFromWord(skill_word);
    // The two lookups signal an unknown word differently: 0 for a mode, a negative number for a
    // skill. Skill 0 is a real skill, so the second test must not become == 0.
    if (mode == 0) return Error(404, "no such mode: classic, arcade or adrenaline");
    if (skill < 0) return Error(404, "no such skill: easy or hard");
    const std::string period_word = QueryValue(query, "period");
    store::Period period;
    if (period_word.empty() || period_word == "all")
        period = store::Period::kAll;
    else if (period_word == "today")
        period = store::Period::kToday;
    else
        return Error(400, "period must be all or today");
    int64_t offset, limit;
    Response error;
    if (!PageQuery(query, &offset, &limit, &error)) return error;
    // The narrowing of limit to int loses nothing, as PageQuery has bounded it by kTableLimit. An
    // offset past the end is not refused here; the reply echoes it next to the total, so a client
    // can tell how far it may page.
    const store::TablePage page = store_().Page(mode, skill, period, offset, (int)limit);
    return Json(200, json{{"entries", EntriesJson(page)}, {"offset", offset}, {"total", page.total}});
}

Response Api::Daily(const std::string& date, const std::string& query) {
    // The clock is read once, so the default day and the test for a future day agree even if
    // midnight passes during the request.
    const int64_t today = TodayUtc();
    int64_t day = today;
    if (date != "today") {
        if (!ParseDate(date, &day)) return Error(400, "a daily table's date is YYYY-MM-DD or today");
        if (day < kFirstDailyDay) return Error(404, "the daily tables begin on " + FormatDate(kFirstDailyDay));
        if (day > today) return Error(404, "the day " + date + " has not begun");
    }
    // The word "today" skips the range checks above, so this is the check that covers a server
    // clock standing on a day without a daily game.
    if (!DailyAvailable(day)) return Error(404, "no daily table: the server's clock reads " + FormatDate(day));
    int64_t offset, limit;
    Response error;
    if (!PageQuery(query, &offset, &limit, &error)) return error;
    const DailyGame game = DailyGameOf(day);
    const store::TablePage page = store_().DailyPage(day, offset, (int)limit);
    return Json(200, json{{"date", FormatDate(day)},
                          {"day", day},
                          {"mode", ModeJson(game.mode)},
                          {"skill", SkillJson(game.skill, true)},
                          {"entries", EntriesJson(page)},
                          {"offset", offset},
                          {"total", page.total}});
}

Response Api::PlayerPlaces(const std::string& escaped) {
    std::string name;
    // Decoding happens after the path was split, so an escaped slash in a name stays part of the
    // name. A broken escape, an invalid name and an unknown player all give the same 404.
    if (!Unescape(escaped, &name) || !store::ValidName(name)) return Error(404, "no such player");
    const auto player = store_().GetPlayer(name);
    if (!player) return Error(404, "no such player");
    json tables = json::array();
    for (const store::PlayerPlace& p : player->tables) {
        tables.push_back({{"mode", ModeJson(p.mode)},
                          {"skill", SkillJson(p.skill, true)},
                          {"period", p.period == store::Period::kToday ? "today" : "all"},
                          {"rank", p.entry.rank},
                          {"score", p.entry.score},
                          {"height", p.entry.height},
                          {"id", p.entry.id}});
    }
    return Json(200, json{{"name", player->name}, {"tables", tables}});
}

Response Api::Metrics() {
    // Both storage reads come before any text is built and before the mutex is taken, so a slow
    // query does not block uploads that are being counted, and a failing one leaves no partial
    // reply.
    store::Store& db = store_();
    const int64_t depth = db.QueueDepth();
    const store::Metrics m = db.GetMetrics();
    std::string out =
        "# HELP velkaris_queue_depth Verification jobs not yet finished.\n"
        "# TYPE velkaris_queue_depth gauge\n"
        "velkaris_queue_depth " + std::to_string(depth) + "\n"
        "# HELP velkaris_replays_verified Replays verified (hidden ones included).\n"
        "# TYPE velkaris_replays_verified gauge\n"
        "velkaris_replays_verified " + std::to_string(m.verified) + "\n"
        "# HELP velkaris_replays_hidden Replays taken out of the tables.\n"
        "# TYPE velkaris_replays_hidden gauge\n"
        "velkaris_replays_hidden " + std::to_string(m.hidden) + "\n"
        "# HELP velkaris_replays_refused Replays refused, by reason.\n"
        "# TYPE velkaris_replays_refused gauge\n";
    for (const auto& [reason, n] : m.refused)
        out += "velkaris_replays_refused{reason=\"" + LabelValue(reason) + "\"} " + std::to_string(n) + "\n";
    out +=
        "# HELP velkaris_uploads_rejected_total Uploads refused from their header and not stored, by reason.\n"
        "# TYPE velkaris_uploads_rejected_total counter\n";
    {
        // The lock ends with this block, before metrics_.Text() takes its own, so the two mutexes
        // are never held together here.
        std::lock_guard<std::mutex> lock(rejected_mutex_);
        for (const auto& [reason, n] : rejected_)
            out += "velkaris_uploads_rejected_total{reason=\"" + LabelValue(reason) + "\"} " + std::to_string(n) + "\n";
    }
    Response r;
    r.content_type = "text/plain; version=0.0.4";
    r.body = out + metrics_.Text();
    return r;
}

Response Api::Static(const std::string& path) {
    // The file is an optional, empty both when there is no site and when the path is unknown to
    // it; both give a plain 404.
    auto file = site_ ? site_->Find(path) : std::nullopt;
    if (!file) return Error(404, "not found");
    Response r;
    r.content_type = file->content_type;
    r.body = std::move(file->bytes);
    return r;
}

}  // namespace server
