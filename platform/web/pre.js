// Runs before the game: the profile's settings folder is IndexedDB, read in before
// main(); every change under it marks the page dirty, and the game's frame
// writes it back (FS.syncfs) once the frame is done.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  // Each profile is its own IndexedDB database (named by its folder), so two
  // pages of different profiles never write over each other's files.
  let profile = new URLSearchParams(location.search).get('profile') || 'default';
  if (!/^[A-Za-z0-9_-]{1,32}$/.test(profile)) profile = 'default';
  const dir = '/persist/linefront/' + profile;
  FS.mkdirTree(dir);
  FS.mount(IDBFS, {}, dir);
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
