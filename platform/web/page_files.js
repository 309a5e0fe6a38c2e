// The files the player reads in a web page: the page hands them over whole, read-only, as
// Module.clipshowFiles (a path's bytes); no file system of the glue's own, which would weigh
// more than the rest of the glue together and cost its start-up on every page.
mergeInto(LibraryManager.library, {
  $pageFiles: { open: [] },
  // An open file: its bytes and where it stands. Descriptors after stdin, stdout and stderr.
  $pageFile__deps: ['$pageFiles'],
  $pageFile: function(fd) { return fd >= 3 ? pageFiles.open[fd - 3] : undefined; },
  $pageStat__deps: [],
  $pageStat: function(bytes, buf) {
    for (var i = 0; i < {{{ C_STRUCTS.stat.__size__ }}}; i += 4) HEAP32[(buf + i) >> 2] = 0;
    {{{ makeSetValue('buf', C_STRUCTS.stat.st_mode, cDefine('S_IFREG') + ' | 292', 'i32') }}};
    {{{ makeSetValue('buf', C_STRUCTS.stat.st_nlink, '1', 'i32') }}};
    {{{ makeSetValue('buf', C_STRUCTS.stat.st_size, 'bytes.length', 'i64') }}};
    {{{ makeSetValue('buf', C_STRUCTS.stat.st_blksize, '4096', 'i32') }}};
    {{{ makeSetValue('buf', C_STRUCTS.stat.st_blocks, 'Math.ceil(bytes.length / 512)', 'i32') }}};
    return 0;
  },
  $pageRead__deps: ['$pageFile'],
  // Reads into the iovecs from `at` (the file's own place where at is null); the bytes read.
  $pageRead: function(file, iov, iovcnt, at) {
    var from = at === null ? file.at : at, total = 0;
    for (var i = 0; i < iovcnt; i++) {
      var ptr = HEAP32[(iov + i * 8) >> 2], len = HEAP32[(iov + i * 8 + 4) >> 2];
      var piece = file.bytes.subarray(Math.min(from, file.bytes.length), Math.min(from + len, file.bytes.length));
      HEAPU8.set(piece, ptr);
      from += piece.length;
      total += piece.length;
      if (piece.length < len) break;
    }
    if (at === null) file.at = from;
    return total;
  },
  __syscall_open__deps: ['$pageFiles'],
  __syscall_open: function(path, flags, varargs) {
    var files = Module['clipshowFiles'] || {}, name = UTF8ToString(path);
    if (!Object.prototype.hasOwnProperty.call(files, name)) return -{{{ cDefine('ENOENT') }}};
    if (flags & {{{ cDefine('O_ACCMODE') }}}) return -{{{ cDefine('EROFS') }}};
    var fd = pageFiles.open.indexOf(undefined);
    if (fd < 0) fd = pageFiles.open.length;
    pageFiles.open[fd] = { bytes: files[name], at: 0 };
    return fd + 3;
  },
  fd_close__deps: ['$pageFiles', '$pageFile'],
  fd_close: function(fd) {
    if (!pageFile(fd)) return fd < 3 ? 0 : {{{ cDefine('EBADF') }}};
    pageFiles.open[fd - 3] = undefined;
    return 0;
  },
  fd_read__deps: ['$pageFile', '$pageRead'],
  fd_read: function(fd, iov, iovcnt, pnum) {
    var file = pageFile(fd);
    if (!file) return {{{ cDefine('EBADF') }}};
    HEAP32[pnum >> 2] = pageRead(file, iov, iovcnt, null);
    return 0;
  },
  fd_pread__deps: ['$pageFile', '$pageRead'],
  fd_pread: function(fd, iov, iovcnt, {{{ defineI64Param('offset') }}}, pnum) {
    {{{ receiveI64ParamAsI32s('offset') }}}
    var file = pageFile(fd);
    if (!file) return {{{ cDefine('EBADF') }}};
    HEAP32[pnum >> 2] = pageRead(file, iov, iovcnt, offset_high * 0x100000000 + (offset_low >>> 0));
    return 0;
  },
  fd_seek__deps: ['$pageFile'],
  fd_seek: function(fd, {{{ defineI64Param('offset') }}}, whence, newOffset) {
    {{{ receiveI64ParamAsI32s('offset') }}}
    var file = pageFile(fd);
    if (!file) return {{{ cDefine('EBADF') }}};
    var offset = offset_high * 0x100000000 + (offset_low >>> 0);
    var base = whence === {{{ cDefine('SEEK_SET') }}} ? 0 : whence === {{{ cDefine('SEEK_CUR') }}} ? file.at :
               whence === {{{ cDefine('SEEK_END') }}} ? file.bytes.length : NaN;
    if (!(base + offset >= 0)) return {{{ cDefine('EINVAL') }}};
    file.at = base + offset;
    {{{ makeSetValue('newOffset', '0', 'file.at', 'i64') }}};
    return 0;
  },
  __syscall_fstat64__deps: ['$pageFile', '$pageStat'],
  __syscall_fstat64: function(fd, buf) {
    var file = pageFile(fd);
    return file ? pageStat(file.bytes, buf) : -{{{ cDefine('EBADF') }}};
  },
  __syscall_fstatat64__deps: ['$pageStat'],
  __syscall_fstatat64: function(dirfd, path, buf, flags) {
    var files = Module['clipshowFiles'] || {}, name = UTF8ToString(path);
    if (!Object.prototype.hasOwnProperty.call(files, name)) return -{{{ cDefine('ENOENT') }}};
    return pageStat(files[name], buf);
  },
});
