// Runs before the game: the settings folder is IndexedDB, read in before
// main(); every change under it marks the page dirty, and the game's frame
// writes it back (FS.syncfs) once the frame is done.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir('/persist');
  FS.mount(IDBFS, {}, '/persist');
  addRunDependency('linefront-settings');
  FS.syncfs(true, function (err) {
    if (err) console.error('linefront: settings could not be read from IndexedDB', err);
    removeRunDependency('linefront-settings');
  });
  const under = function (p) { return typeof p === 'string' && (p === '/persist' || p.indexOf('/persist/') === 0); };
  const mark = function (name, pathOf) {
    const inner = FS[name];
    FS[name] = function () {
      if (under(pathOf.apply(null, arguments))) Module.lfDirty = true;
      return inner.apply(this, arguments);
    };
  };
  const first = function (p) { return p; };
  const streamPath = function (s) { return s && s.path; };
  mark('write', streamPath);
  mark('ftruncate', function (fd) { const s = FS.getStream(fd); return s && s.path; });
  mark('truncate', first);
  mark('rename', first);
  mark('unlink', first);
  mark('mkdir', first);
  mark('rmdir', first);
});
