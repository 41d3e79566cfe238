# CPack runs this on the staging folder before it packs: installed into /usr,
# the programs need no run path of their own (Debian refuses one).
file(GLOB_RECURSE _programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/*")
foreach(program IN LISTS _programs)
  file(RPATH_REMOVE FILE "${program}")
endforeach()
