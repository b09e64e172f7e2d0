# Embedded resources: tivor_embed_resources(<target> <folder>) compiles every file below the folder
# into <target> as a resource named by its path relative to the folder ('/' between folders); the
# folder NONE stands for none.
# Files and folders whose names start with '.' are left out. Further arguments come in pairs: a
# resource name and the file (made at build time) it holds.

set(TIVOR_EMBED_TOOL_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../tools/embed/embed.cpp)

function(tivor_embed_resources target folder)
  if(NOT TARGET tivor-embed)
    add_executable(tivor-embed ${TIVOR_EMBED_TOOL_SOURCE})
  endif()
  set(files "")
  if(NOT folder STREQUAL "NONE")
    get_filename_component(root "${folder}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    file(GLOB_RECURSE files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${root}/*")
  endif()
  list(SORT files)
  set(list_text "")
  set(inputs "")
  foreach(file ${files})
    file(RELATIVE_PATH name "${root}" "${file}")
    if(name MATCHES "(^|/)\\.")
      continue()
    endif()
    string(APPEND list_text "${name}\t${file}\n")
    list(APPEND inputs "${file}")
  endforeach()
  set(extra ${ARGN})
  while(extra)
    list(POP_FRONT extra name file)
    string(APPEND list_text "${name}\t${file}\n")
    list(APPEND inputs "${file}")
  endwhile()

  string(MAKE_C_IDENTIFIER "${target}" id)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(list_file "${dir}/${id}.list")
  set(output "${dir}/${id}_resources.cpp")
  # Rewritten only when the list changes, so that unchanged resources do not rebuild.
  file(WRITE "${list_file}.new" "${list_text}")
  configure_file("${list_file}.new" "${list_file}" COPYONLY)
  add_custom_command(OUTPUT "${output}"
    COMMAND tivor-embed "${output}" "${list_file}"
    DEPENDS tivor-embed "${list_file}" ${inputs}
    COMMENT "Embedding the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
