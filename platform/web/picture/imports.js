// imports.js: the name of picture.wasm's one import, for the linker only:
// picture.js gives the function when it instantiates the module.
mergeInto(LibraryManager.library, {
  picture_quantize: function() {},
});
