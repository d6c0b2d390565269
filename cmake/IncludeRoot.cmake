# Each library is seen through an include root of its own that holds only its
# folder, so a file can include only the libraries its target links: an
# include that runs up a layer, or from the program into a host, fails to build.
# qx_include_root(TARGET FOLDER [NAME]): FOLDER is included as NAME/... (default FOLDER/...).
function(qx_include_root target folder)
  set(name ${folder})
  if(ARGC GREATER 2)
    set(name ${ARGV2})
  endif()
  set(root ${CMAKE_BINARY_DIR}/include-roots/${target})
  get_filename_component(parent ${root}/${name} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${root}/${name} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
endfunction()
