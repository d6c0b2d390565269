#include "web/emscripten_port.h"

#include <emscripten.h>

#include <cstdlib>

// clang-format off
EM_JS(void, qx_js_attach, (const void* cells, const void* column, const void* row), {
  Module.qxPage.attach(cells, column, row);
});
EM_JS(double, qx_js_now, (), { return Module.qxPage.now(); });
EM_ASYNC_JS(void, qx_js_yield, (), { await Module.qxPage.yieldToBrowser(); });
EM_ASYNC_JS(void, qx_js_sleep_until, (double deadline), { await Module.qxPage.sleepUntil(deadline); });
EM_ASYNC_JS(void, qx_js_wait_for_key, (), { await Module.qxPage.waitForKey(); });
EM_JS(int, qx_js_take_key, (), { return Module.qxPage.takeKey(); });
EM_JS(void, qx_js_present, (), { Module.qxPage.present(); });
EM_JS(void, qx_js_tone, (int hz), { Module.qxPage.tone(hz); });
EM_JS(void, qx_js_bell, (), { Module.qxPage.bell(); });
EM_ASYNC_JS(int, qx_js_fetch, (const char* url, double limit, int* status, uint8_t** body, uint32_t* size), {
  const answer = await Module.qxPage.fetchName(UTF8ToString(url), limit);
  HEAP32[status >> 2] = answer.status;
  if (answer.bytes) {
    const at = _malloc(answer.bytes.length + 1);
    HEAPU8.set(answer.bytes, at);
    HEAPU32[body >> 2] = at;
    HEAPU32[size >> 2] = answer.bytes.length;
  }
  return answer.kind;
});
EM_JS(void, qx_js_record, (int kind, double at, double value, double extra, const char* url), {
  Module.qxPage.record(kind, at, value, extra, url ? UTF8ToString(url) : "");
});
EM_JS(int, qx_js_stop_asked, (), { return Module.qxPage.stopAsked() ? 1 : 0; });
EM_JS(void, qx_js_finished, (int code, const char* report, const uint8_t* explanation, int length), {
  Module.qxPage.finished(code, UTF8ToString(report), HEAPU8.slice(explanation, explanation + length));
});
// clang-format on

namespace qx {

EmscriptenPort::EmscriptenPort(const ScreenModel& screen) {
  qx_js_attach(screen.Cells.data(), &screen.CursorColumn, &screen.CursorRow);
}

double EmscriptenPort::Now() { return qx_js_now(); }
void EmscriptenPort::Yield() { qx_js_yield(); }
void EmscriptenPort::SleepUntil(double deadline) { qx_js_sleep_until(deadline); }
void EmscriptenPort::WaitForKey() { qx_js_wait_for_key(); }

std::vector<int> EmscriptenPort::TakeKeys() {
  std::vector<int> keys;
  for (int k = qx_js_take_key(); k >= 0; k = qx_js_take_key()) keys.push_back(k);
  return keys;
}

void EmscriptenPort::Present() { qx_js_present(); }
void EmscriptenPort::Tone(uint16_t hz) { qx_js_tone(hz); }
void EmscriptenPort::Bell() { qx_js_bell(); }

FetchAnswer EmscriptenPort::Fetch(const std::string& url, uint64_t maxBytes) {
  int status = 0;
  uint8_t* body = nullptr;
  uint32_t size = 0;
  FetchAnswer answer;
  answer.What =
      static_cast<FetchAnswer::Kind>(qx_js_fetch(url.c_str(), static_cast<double>(maxBytes), &status, &body, &size));
  answer.Status = status;
  if (body) {
    answer.Body.assign(body, body + size);
    std::free(body);
  }
  return answer;
}

void EmscriptenPort::Record(const HostRequest& entry) {
  qx_js_record(static_cast<int>(entry.What), entry.At, entry.Value, entry.Extra, entry.Url.c_str());
}

bool EmscriptenPort::StopAsked() { return qx_js_stop_asked() != 0; }

void EmscriptenPort::Finished(const ProgramStop& stop) {
  qx_js_finished(stop.Code, stop.Report.c_str(), reinterpret_cast<const uint8_t*>(stop.Explanation.data()),
                 static_cast<int>(stop.Explanation.size()));
}

}  // namespace qx
