# Writes OUTPUT, a C++ file holding the files of FILES (full paths) as the
# table behind FindWebAsset. Run with cmake -P at build time.
set(entries "")
set(arrays "")
set(index 0)
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  get_filename_component(extension ${file} EXT)
  if(extension STREQUAL ".html")
    set(type "text/html; charset=utf-8")
  elseif(extension STREQUAL ".css")
    set(type "text/css; charset=utf-8")
  elseif(extension STREQUAL ".js")
    set(type "text/javascript; charset=utf-8")
  else()
    set(type "application/octet-stream")
  endif()
  file(READ ${file} hex HEX)
  file(SIZE ${file} size)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND arrays "const char asset${index}[] = {${bytes} 0};\n")
  string(APPEND entries "    {\"/${name}\", \"${type}\", std::string_view(asset${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT} "// Generated from server/pages by embed_assets.cmake; do not edit.
#include \"server/view/web_assets.h\"

namespace rumoserver {
namespace {
${arrays}
const WebAsset assets[] = {
${entries}};
}  // namespace

const WebAsset* FindWebAsset(std::string_view path)
{
    for (const WebAsset& asset : assets)
        if (path == asset.path)
            return &asset;
    return nullptr;
}

}  // namespace rumoserver
")
