// imports.js: the names of the module's imports (host.h), for the linker
// only: page.js gives the functions themselves when it instantiates a module.
mergeInto(LibraryManager.library, {
  web_host_now: function() {},
  web_host_sleep: function() {},
  web_host_wait_key: function() {},
  web_host_yield: function() {},
  web_host_exec: function() {},
  web_host_terminate: function() {},
  web_host_open: function() {},
  web_host_file_size: function() {},
  web_host_file_read: function() {},
  web_host_close: function() {},
  web_host_output: function() {},
  web_host_shot: function() {},
});
