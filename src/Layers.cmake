# The module's layers, bottom first, and the tools' shared code above them. Each row names a
# layer, what it holds (folders under src/, or single files given without their extension, which
# come with their os backend's file of the same name) and the layers directly below it: the only
# ones its library links. A file may include from its own layer and from every layer reachable
# downward from it, nothing else; tests/layering/check_layers.py reads this table to check that,
# so that what the build links and what the sources may include are written once.
#
#            layer     holds                                                  below
orvane_layer(osbase    osbase)
orvane_layer(base      BasePlatform                                           BELOW osbase)
orvane_layer(image     image)
# The backends' pure parsers are named singly as well, so that every host builds and tests them.
orvane_layer(os        os os/posix/ProcText os/posix/RegistryExport
                       os/win32/ProcessRecords os/win32/SnapshotBuffer        BELOW base image)
orvane_layer(protocol  protocol                                               BELOW base)
orvane_layer(client    client                                                 BELOW os protocol)
orvane_layer(config    config                                                 BELOW os)
orvane_layer(agent     net                                                    BELOW client config)
orvane_layer(detect    detect                                                 BELOW agent)
# Made elsewhere: the build's identity (cmake/BuildInfo.cmake) and the module (module/: its
# core image; the host-facing image links only what it needs).
orvane_layer(build     build                  TARGET orvane_buildinfo)
orvane_layer(module    module                 TARGET OrvaneDetectCore          BELOW detect build)
# Above the core: the code the tools share (tools/common/CMakeLists.txt makes it and links the
# layers named here). No layer of the module may include it.
orvane_layer(tools     ../tools/common        TARGET orvane_tools_common      BELOW protocol)
