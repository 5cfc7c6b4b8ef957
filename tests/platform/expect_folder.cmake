# For the install checks: fails unless the folder `dir` holds exactly the
# files given after `name`, in any order and case as on Windows; `name` is how
# the message calls the folder. Leaves the folder's files, sorted, in `files`.
function(expect_folder dir name)
  file(GLOB found RELATIVE ${dir} ${dir}/*)
  set(expected ${ARGN})
  list(SORT found CASE INSENSITIVE)
  list(SORT expected CASE INSENSITIVE)
  if(NOT "${found}" STREQUAL "${expected}")
    message(FATAL_ERROR "${name} holds [${found}], expected [${expected}]")
  endif()
  set(files "${found}" PARENT_SCOPE)
endfunction()
