# Install-time script: writes delegates.xml from delegates.xml.in with the
# installed epsconv (CMAKE_INSTALL_PREFIX/bin/epsconv) and installs it in
# share/epsconv/imagemagick/. The path stands in an XML attribute and in a
# double-quoted shell word that ImageMagick expands ('%' starts its own
# escapes): '&', '<' and '>' are written as XML entities, and a path holding
# '"', '$', '`', '\' or '%' gets no delegates.xml, with a warning, rather
# than a command that runs something else.
set(eps_epsconv "${CMAKE_INSTALL_PREFIX}/bin/epsconv")
if(eps_epsconv MATCHES "[\"$`\\\\%]")
  message(WARNING "ImageMagick's delegates.xml is not installed: the path ${eps_epsconv} holds a character its command cannot carry (\" $ ` \\ %)")
  return()
endif()
string(REPLACE "&" "&amp;" eps_epsconv "${eps_epsconv}")
string(REPLACE "<" "&lt;" eps_epsconv "${eps_epsconv}")
string(REPLACE ">" "&gt;" eps_epsconv "${eps_epsconv}")
file(READ "${EPS_MAGICK_SOURCE}/delegates.xml.in" eps_template)
string(REPLACE "@EPSCONV@" "${eps_epsconv}" eps_delegates "${eps_template}")
# Staged under a folder of its own for each destination, so that installs
# into several prefixes at once (the tests run them in parallel) never
# write the same file.
string(MD5 eps_destination_key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(eps_stage "${EPS_MAGICK_STAGE}/${eps_destination_key}")
file(WRITE "${eps_stage}/delegates.xml" "${eps_delegates}")
file(INSTALL "${eps_stage}/delegates.xml" DESTINATION "${CMAKE_INSTALL_PREFIX}/share/epsconv/imagemagick")
file(REMOVE_RECURSE "${eps_stage}")
