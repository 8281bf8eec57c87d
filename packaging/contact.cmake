# Who answers for Velkor, said once: the Debian package's Maintainer field
# (cpack.cmake), the AppStream metainfo's developer and update contact, the
# Debian copyright file and the changelog are all configured from these.
set(VELKOR_CONTACT_NAME "Velkor developers")
set(VELKOR_CONTACT_EMAIL "velkor@users.noreply.github.com")
set(VELKOR_CONTACT "${VELKOR_CONTACT_NAME} <${VELKOR_CONTACT_EMAIL}>")
