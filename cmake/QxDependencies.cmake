# Third-party libraries, all from Debian. Included once at the top so that every folder sees the same targets.
find_package(Boost 1.81 REQUIRED COMPONENTS json locale regex thread system date_time)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
pkg_check_modules(QX_CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
pkg_check_modules(QX_MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(QX_PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(QX_RAPIDJSON REQUIRED IMPORTED_TARGET RapidJSON)
pkg_check_modules(QX_GUI REQUIRED IMPORTED_TARGET cairo pangocairo pango gdk-pixbuf-2.0 x11 xext xtst xfixes fontconfig)
# The drawing layer and the X11 backend each link only their own part of it.
pkg_check_modules(QX_DRAW REQUIRED IMPORTED_TARGET cairo pangocairo pango pixman-1 gdk-pixbuf-2.0 fontconfig)
pkg_check_modules(QX_X11 REQUIRED IMPORTED_TARGET x11 xext xfixes xcursor)
find_package(benchmark QUIET)
