# The plug-in property list: what the host reads, before it calls anything, to
# learn what the module is and which export to enter.
# Read by camlift_add_windows_resources (cmake/CamliftWindowsResources.cmake),
# which encodes it into the "KVRT" 16000 resource of camlift.dll.
#
# Types: CODE    a four-character code
#        CSTRING a NUL-terminated string
#        PSTRING a string behind one length byte, no terminator
#        U32     a 32-bit integer
set(CAMLIFT_PROPERTY_VENDOR "4PQZ")
set(CAMLIFT_PROPERTIES
  # key   id  type     value
    kind  0   CODE     "HXgx"
    name  0   CSTRING  "$$$$/HX/HXGP/Name/Camlift=Camlift"
    catg  0   PSTRING  "Ignored"
    vers  0   U32      0x00010000
    8664  0   CSTRING  "GPMain_Camlift"  # the x86-64 entry: must name the one export
    hxFL  0   U32      0
    hxRD  0   U32      0
)
