# Writes the page's parts as a C++ source for clipshow-play --html, and the drop page.
# cmake -DWEB=web -DGLUE=glue.b64 -DWASM=wasm.b64 -DSOURCE=web_page.cpp -DDROP_PAGE=drop.html -P embed_page.cmake
cmake_policy(SET CMP0053 NEW)  # the @NAME@ marks of page.html are text, not variables
file(READ "${WEB}/page.html" page)
file(READ "${WEB}/page.js" script)
file(READ "${WEB}/early.js" early)
file(READ "${WEB}/drop.html" dropZone)
file(READ "${GLUE}" glue)
file(READ "${WASM}" wasm)
string(REPLACE "@EARLYJS@" "${early}" page "${page}")
string(REPLACE "@PAGEJS@" "${script}" page "${page}")
string(REPLACE "@GLUE@" "${glue}" page "${page}")
string(REPLACE "@WASM@" "${wasm}" page "${page}")

set(drop "${page}")
string(REPLACE "@TITLE@" "CLIPSHOW" drop "${drop}")
string(REPLACE "@SHOW@" "" drop "${drop}")
string(REPLACE "@DROP@" "${dropZone}" drop "${drop}")
file(WRITE "${DROP_PAGE}" "${drop}")

string(REPLACE "@DROP@" "" page "${page}")
string(FIND "${page}" "@TITLE@" title)
string(FIND "${page}" "@SHOW@" show)
if(title LESS 0 OR show LESS title)
  message(FATAL_ERROR "${WEB}/page.html lacks @TITLE@ before @SHOW@")
endif()
string(SUBSTRING "${page}" 0 ${title} beforeTitle)
math(EXPR afterTitle "${title} + 7")
math(EXPR between "${show} - ${afterTitle}")
string(SUBSTRING "${page}" ${afterTitle} ${between} beforeShow)
math(EXPR afterShow "${show} + 6")
string(SUBSTRING "${page}" ${afterShow} -1 rest)
file(WRITE "${SOURCE}.new"
  "// Generated from web/page.html, web/page.js and the web player; do not edit.\n"
  "#include \"platform/web/web_page.h\"\n\n"
  "const bool WebPlayerBuilt = true;\n"
  "const char WebPageBeforeTitle[] = R\"clipshow(${beforeTitle})clipshow\";\n"
  "const char WebPageBeforeShow[] = R\"clipshow(${beforeShow})clipshow\";\n"
  "const char WebPageAfterShow[] = R\"clipshow(${rest})clipshow\";\n")
file(COPY_FILE "${SOURCE}.new" "${SOURCE}" ONLY_IF_DIFFERENT)
file(REMOVE "${SOURCE}.new")
