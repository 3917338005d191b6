# Writes the page's service worker (web/quorvane-worker.js) with the name of this
# build: a digest of every file the page is made of, so that any change to one of them
# is a new worker and a new cache. Run by the web build (cmake/web.cmake) as
#   cmake -DWORKER=<template> -DOUT=<worker> -DFILES=<file;...> -P web_build_name.cmake
set(digests "")
foreach(file IN LISTS FILES)
  file(SHA256 ${file} digest)
  string(APPEND digests ${digest})
endforeach()
string(SHA256 QUORVANE_PAGE_BUILD "${digests}")
string(SUBSTRING ${QUORVANE_PAGE_BUILD} 0 16 QUORVANE_PAGE_BUILD)
configure_file(${WORKER} ${OUT} @ONLY)
