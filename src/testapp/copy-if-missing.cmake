# cmake -DFROM=<file> -DTO=<file> -P copy-if-missing.cmake: copies only when TO does not
# exist, so that the sample list a user keeps beside the program is never overwritten.
if(NOT EXISTS "${TO}")
  file(COPY_FILE "${FROM}" "${TO}")
endif()
