# camlift_warnings(target): the project's warning set, errors when CAMLIFT_WERROR.
function(camlift_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                         -Wno-sign-conversion $<$<BOOL:${CAMLIFT_WERROR}>:-Werror>)
endfunction()
