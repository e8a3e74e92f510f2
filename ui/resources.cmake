# The resource tree compiled into the program: QML files load as "qrc:/QML/...", pictures as
# "qrc:/Images/..." (from QML, "../Images/..."). List every file here, paths from the source root.
set(ui_qml_files
)
set(ui_image_files
)
