// host_library.js: what a program's module asks of the page (Emscripten JS
// library). Every call goes to Module.pc, the page's side of this program;
// the waits suspend the module (Asyncify) and give the browser its turn.
mergeInto(LibraryManager.library, {
  web_host_now: function() {
    return Module.pc.nowNs();
  },
  web_host_sleep: function(untilNs) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module.pc.sleepUntil(untilNs, wakeUp);
    });
  },
  web_host_wait_key: function(untilNs) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module.pc.waitForKey(untilNs, wakeUp);
    });
  },
  web_host_yield: function() {
    return Asyncify.handleSleep(function(wakeUp) {
      Module.pc.yieldTurn(wakeUp);
    });
  },
  web_host_exec: function(path, tail, tailLength) {
    return Asyncify.handleSleep(function(wakeUp) {
      Module.pc.exec(UTF8ToString(path), HEAPU8.slice(tail, tail + tailLength), wakeUp);
    });
  },
  web_host_terminate: function(code) {
    Module.pc.terminate(code);
  },
  web_host_open: function(name) {
    return Module.pc.open(UTF8ToString(name));
  },
  web_host_file_size: function(file) {
    return Module.pc.fileSize(file);
  },
  web_host_file_read: function(file, position, buffer, count) {
    return Module.pc.read(file, position, HEAPU8.subarray(buffer, buffer + count));
  },
  web_host_close: function(file) {
    Module.pc.close(file);
  },
  web_host_output: function(character) {
    Module.pc.output(character);
  },
  web_host_shot: function(retrace, rgb, width, height) {
    Module.pc.shot(retrace, HEAPU8.slice(rgb, rgb + width * height * 3), width, height);
  },
});
