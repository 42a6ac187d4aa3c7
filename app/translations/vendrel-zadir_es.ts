<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>TAboutForm</name>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
    </message>
    <message>
        <source>Software version %1</source>
        <translation>Versión del software %1</translation>
    </message>
    <message>
        <source>Version %1 is now available!</source>
        <translation>¡La versión %1 ya está disponible!</translation>
    </message>
    <message>
        <source>Vendrel artwork</source>
        <translation>Ilustración de Vendrel</translation>
    </message>
    <message>
        <source>A sampled signal that turns into a smooth wave</source>
        <translation>Una señal muestreada que se convierte en una onda suave</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web site</source>
        <translation>Abre el sitio web del fabricante</translation>
    </message>
    <message>
        <source>Closes the About window</source>
        <translation>Cierra la ventana Acerca de</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>Acerca de %1</translation>
    </message>
</context>
<context>
    <name>TFrmMessageDialog</name>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Sí</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;No</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>Correcto</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>TKvoCheckBox</name>
    <message>
        <source>chosen automatically</source>
        <translation>elegido automáticamente</translation>
    </message>
</context>
<context>
    <name>TKvoLabel</name>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <comment>caption, value, state</comment>
        <translation>%1: %2, %3</translation>
    </message>
</context>
<context>
    <name>TModuleSession</name>
    <message>
        <source>the PWM DAC board runs its bootloader</source>
        <translation>la placa PWM DAC ejecuta su bootloader</translation>
    </message>
    <message>
        <source>the PWM DAC board did not answer</source>
        <translation>la placa PWM DAC no respondió</translation>
    </message>
    <message>
        <source>the version block was not read: %1</source>
        <translation>no se leyó el bloque de versiones: %1</translation>
    </message>
    <message>
        <source>left erased by an update that did not finish</source>
        <translation>borrado por una actualización que no terminó</translation>
    </message>
    <message>
        <source>the last update of this module did not finish</source>
        <translation>la última actualización de este módulo no terminó</translation>
    </message>
    <message>
        <source>the bundle entry is half written: short version %1 where the database has %2</source>
        <translation>la entrada del paquete está escrita a medias: versión corta %1 donde la base de datos tiene %2</translation>
    </message>
</context>
<context>
    <name>TNextStep</name>
    <message>
        <source>The module was still restarting when the wait for it ended: once it is back, start the update again, and it continues from there.</source>
        <translation>El módulo aún se estaba reiniciando cuando terminó la espera: cuando vuelva, inicie de nuevo la actualización y continuará desde ese punto.</translation>
    </message>
    <message>
        <source>The module was disconnected during the %1 step. Plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>El módulo se desconectó durante el paso %1. Vuelva a conectarlo e inicie de nuevo la actualización: el actualizador volverá a instalar el firmware %1.</translation>
    </message>
    <message>
        <source>The module was disconnected during the update. Plug it in again and start the update again.</source>
        <translation>El módulo se desconectó durante la actualización. Vuelva a conectarlo e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>An image could not be downloaded, and nothing was sent to the module. Check the network connection and the cause above, then start the update again, or install the local files instead (&quot;Force use local firmware&quot;).</source>
        <translation>No se pudo descargar una imagen y no se envió nada al módulo. Compruebe la conexión de red y la causa indicada arriba e inicie de nuevo la actualización, o instale en su lugar los archivos locales («Forzar firmware local»).</translation>
    </message>
    <message>
        <source>An image is damaged or not meant for its target, and nothing was sent to the module. Fetch it again (&quot;Sync local with web&quot;), or import a good file and install the local files (&quot;Force use local firmware&quot;), then start the update again.</source>
        <translation>Una imagen está dañada o no corresponde a su destino, y no se envió nada al módulo. Obténgala de nuevo («Sincronizar local con la web») o importe un archivo correcto e instale los archivos locales («Forzar firmware local»); después inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>Nothing was sent to the module: the updater could not write into its data folder. Make room on the disk or fix the folder&apos;s permissions, then start the update again.</source>
        <translation>No se envió nada al módulo: el actualizador no pudo escribir en su carpeta de datos. Libere espacio en el disco o corrija los permisos de la carpeta e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>The module did not answer before the update began, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>El módulo no respondió antes de empezar la actualización y no se borró nada. Desconéctelo, vuelva a conectarlo e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>Another module was plugged in during the update. Unplug it, plug in the module that was being updated and start the update again.</source>
        <translation>Se conectó otro módulo durante la actualización. Desconéctelo, conecte el módulo que se estaba actualizando e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>The updater lost its hold on the module and stopped before its next step. Close any other updater, unplug the module, plug it in again and start the update again.</source>
        <translation>El actualizador perdió el acceso al módulo y se detuvo antes del paso siguiente. Cierre cualquier otro actualizador, desconecte el módulo, vuelva a conectarlo e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>The module did not start its bootloader, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>El módulo no inició su bootloader y no se borró nada. Desconéctelo, vuelva a conectarlo e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>The module stopped answering during the %1 step. Unplug it, plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>El módulo dejó de responder durante el paso %1. Desconéctelo, vuelva a conectarlo e inicie de nuevo la actualización: el actualizador volverá a instalar el firmware %1.</translation>
    </message>
    <message>
        <source>The controller&apos;s application could not be signed and was erased again: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>La aplicación del controlador no se pudo firmar y se borró de nuevo: inicie de nuevo la actualización; si se repite, lleve el DAC al servicio técnico.</translation>
    </message>
    <message>
        <source>The %1&apos;s memory differs from the image after programming: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>La memoria (%1) difiere de la imagen tras la programación: inicie de nuevo la actualización; si se repite, lleve el DAC al servicio técnico.</translation>
    </message>
    <message>
        <source>A step of the %1&apos;s programming failed: start the update again, and the updater installs the %1 firmware again; if this repeats, have the DAC serviced.</source>
        <translation>Falló un paso de la programación (%1): inicie de nuevo la actualización y el actualizador volverá a instalar el firmware %1; si se repite, lleve el DAC al servicio técnico.</translation>
    </message>
    <message>
        <source>The firmware is installed, but its bundle version could not be written: start the update again.</source>
        <translation>El firmware está instalado, pero no se pudo escribir la versión del paquete: inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>The PWM DAC board did not answer or did not start its bootloader, and nothing was erased on it. Check the board&apos;s cable, then start the update again.</source>
        <translation>La placa PWM DAC no respondió o no inició su bootloader, y no se borró nada en ella. Compruebe el cable de la placa e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>The PWM DAC board did not start its application: switch the DAC off and on; if it stays silent, start the update again.</source>
        <translation>La placa PWM DAC no inició su aplicación: apague y encienda el DAC; si sigue en silencio, inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>The module does not pass the sound on to the PWM DAC board yet: unplug the module and plug it in again, which switches the sound on again.</source>
        <translation>El módulo aún no pasa el sonido a la placa PWM DAC: desconecte el módulo y vuelva a conectarlo, lo que restablece el sonido.</translation>
    </message>
    <message>
        <source>The module runs its bootloader instead of its application: unplug it and plug it in again; if it still runs its bootloader, have the DAC serviced.</source>
        <translation>El módulo ejecuta su bootloader en lugar de su aplicación: desconéctelo y vuelva a conectarlo; si sigue ejecutando el bootloader, lleve el DAC al servicio técnico.</translation>
    </message>
    <message>
        <source>The module stopped answering. Unplug it, plug it in again and start the update again.</source>
        <translation>El módulo dejó de responder. Desconéctelo, vuelva a conectarlo e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>Read the cause above, then start the update again.</source>
        <translation>Lea la causa indicada arriba e inicie de nuevo la actualización.</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>controlador</translation>
    </message>
    <message>
        <source>DSP</source>
        <translation>DSP</translation>
    </message>
    <message>
        <source>XMOS</source>
        <translation>XMOS</translation>
    </message>
    <message>
        <source>PWM DAC controller</source>
        <translation>controlador del PWM DAC</translation>
    </message>
    <message>
        <source>PWM DAC DSP</source>
        <translation>DSP del PWM DAC</translation>
    </message>
</context>
<context>
    <name>TRunTimeline</name>
    <message>
        <source>less than 5 s</source>
        <translation>menos de 5 s</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 s</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 min %2 s</translation>
    </message>
    <message>
        <source>%1: %2 s</source>
        <translation>%1: %2 s</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, %4 left</source>
        <translation>Paso %1 de %2: %3, quedan %4</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, about %4 left</source>
        <translation>Paso %1 de %2: %3, quedan unos %4</translation>
    </message>
    <message>
        <source>%1: programming</source>
        <translation>%1: programación</translation>
    </message>
    <message>
        <source>Waiting for the module to get ready</source>
        <translation>Esperando a que el módulo esté listo</translation>
    </message>
    <message>
        <source>Switching to the bootloader</source>
        <translation>Cambiando al bootloader</translation>
    </message>
    <message>
        <source>Waiting for the module to restart</source>
        <translation>Esperando a que el módulo se reinicie</translation>
    </message>
    <message>
        <source>Writing the bundle version</source>
        <translation>Escribiendo la versión del paquete</translation>
    </message>
    <message>
        <source>Checking that the module runs</source>
        <translation>Comprobando que el módulo funciona</translation>
    </message>
</context>
<context>
    <name>TTargetInfo</name>
    <message>
        <source>Bundle</source>
        <translation>Paquete</translation>
    </message>
    <message>
        <source>Updatebundle version:</source>
        <translation>Versión del paquete:</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>controlador</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>Controlador</translation>
    </message>
    <message>
        <source>DSP</source>
        <translation>DSP</translation>
    </message>
    <message>
        <source>XMOS</source>
        <translation>XMOS</translation>
    </message>
    <message>
        <source>PWMDAC controller</source>
        <translation>controlador PWMDAC</translation>
    </message>
    <message>
        <source>PWMDAC Controller</source>
        <translation>Controlador PWMDAC</translation>
    </message>
    <message>
        <source>PWMDAC ctrl</source>
        <translation>PWMDAC ctrl</translation>
    </message>
    <message>
        <source>PWMDAC DSP</source>
        <translation>DSP PWMDAC</translation>
    </message>
    <message>
        <source>PWMDAC dsp</source>
        <translation>PWMDAC DSP</translation>
    </message>
    <message>
        <source>Controller firmware updated to: </source>
        <translation>Firmware del controlador actualizado a: </translation>
    </message>
    <message>
        <source>Controller firmare update FAILED: </source>
        <translation>Actualización del firmware del controlador FALLIDA: </translation>
    </message>
    <message>
        <source>DSP firmware updated to: </source>
        <translation>Firmware del DSP actualizado a: </translation>
    </message>
    <message>
        <source>DSP firmware update FAILED: </source>
        <translation>Actualización del firmware del DSP FALLIDA: </translation>
    </message>
    <message>
        <source>XMOS firmware updated to: </source>
        <translation>Firmware XMOS actualizado a: </translation>
    </message>
    <message>
        <source>XMOS firmware update FAILED: </source>
        <translation>Actualización del firmware XMOS FALLIDA: </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware updated to: </source>
        <translation>Firmware del controlador PWMDAC actualizado a: </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware update FAILED: </source>
        <translation>Actualización del firmware del controlador PWMDAC FALLIDA: </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware updated to: </source>
        <translation>Firmware del DSP PWMDAC actualizado a: </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware update FAILED: </source>
        <translation>Actualización del firmware del DSP PWMDAC FALLIDA: </translation>
    </message>
</context>
<context>
    <name>TUpdateResult</name>
    <message>
        <source>success</source>
        <translation>éxito</translation>
    </message>
    <message>
        <source>bootloader failure</source>
        <translation>error del bootloader</translation>
    </message>
    <message>
        <source>firmware download failure</source>
        <translation>error al descargar el firmware</translation>
    </message>
    <message>
        <source>erase failure</source>
        <translation>error de borrado</translation>
    </message>
    <message>
        <source>program failure</source>
        <translation>error de programación</translation>
    </message>
    <message>
        <source>verify failure</source>
        <translation>error de verificación</translation>
    </message>
    <message>
        <source>write version failure</source>
        <translation>error al escribir la versión</translation>
    </message>
    <message>
        <source>erase version failure</source>
        <translation>error al borrar la versión</translation>
    </message>
</context>
<context>
    <name>TargetChoice</name>
    <message>
        <source>local database (forced offline)</source>
        <translation>base de datos local (sin conexión forzada)</translation>
    </message>
    <message>
        <source>Vendrel database (online)</source>
        <translation>base de datos de Vendrel (en línea)</translation>
    </message>
    <message>
        <source>local database (offline)</source>
        <translation>base de datos local (sin conexión)</translation>
    </message>
    <message>
        <source>the local database names no firmware (forced offline)</source>
        <translation>la base de datos local no contiene ningún firmware (sin conexión forzada)</translation>
    </message>
    <message>
        <source>no local database (forced offline)</source>
        <translation>no hay base de datos local (sin conexión forzada)</translation>
    </message>
    <message>
        <source>the update server&apos;s database names no firmware; no local database</source>
        <translation>la base de datos del servidor de actualizaciones no contiene ningún firmware; no hay base de datos local</translation>
    </message>
    <message>
        <source>Update server not reached; no local database</source>
        <translation>no se pudo contactar con el servidor de actualizaciones; no hay base de datos local</translation>
    </message>
    <message>
        <source>Update server not reached: %1; no local database</source>
        <translation>no se pudo contactar con el servidor de actualizaciones: %1; no hay base de datos local</translation>
    </message>
    <message>
        <source>no firmware database</source>
        <translation>no hay base de datos de firmware</translation>
    </message>
    <message>
        <source>the database names no %1 firmware</source>
        <translation>la base de datos no contiene firmware para %1</translation>
    </message>
    <message>
        <source>The module restarts several times. Do not unplug it or close this program until the final message.</source>
        <translation>El módulo se reinicia varias veces. No desconecte el módulo ni cierre este programa hasta el mensaje final.</translation>
    </message>
    <message>
        <source>This takes about %1.</source>
        <translation>Esto tarda unos %1.</translation>
    </message>
    <message>
        <source>The update completed successfully</source>
        <translation>La actualización se completó correctamente</translation>
    </message>
    <message>
        <source>The update FAILED. Check log!</source>
        <translation>La actualización ha FALLADO. ¡Revise el registro!</translation>
    </message>
    <message>
        <source>Cause: %1</source>
        <translation>Causa: %1</translation>
    </message>
    <message>
        <source>No firmware versions available</source>
        <translation>No hay versiones de firmware disponibles</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>No encontrada</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Attached device firmware versions</source>
        <translation>Versiones de firmware del dispositivo conectado</translation>
    </message>
    <message>
        <source>Device status:</source>
        <translation>Estado:</translation>
    </message>
    <message>
        <source>&amp;Switch to  app</source>
        <translation>Ir a la a&amp;pp</translation>
    </message>
    <message>
        <source>Available firmware versions</source>
        <translation>Versiones de firmware disponibles</translation>
    </message>
    <message>
        <source>Origin update firmware:</source>
        <translation>Origen:</translation>
    </message>
    <message>
        <source>&amp;Info</source>
        <translation>&amp;Info</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Actualización</translation>
    </message>
    <message>
        <source>&amp;Update!</source>
        <translation>¡Ac&amp;tualizar!</translation>
    </message>
    <message>
        <source>Log:</source>
        <translation>Registro:</translation>
    </message>
    <message>
        <source>Logfiles (*.txt)</source>
        <translation>Archivos de registro (*.txt)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Todos los archivos (*.*)</translation>
    </message>
    <message>
        <source>Vendrel ZADIR firmware files (*.hex)</source>
        <translation>Archivos de firmware de Vendrel ZADIR (*.hex)</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Instalar</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>&amp;Import firmware</source>
        <translation>&amp;Importar firmware</translation>
    </message>
    <message>
        <source>&amp;Save log as</source>
        <translation>&amp;Guardar registro como</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>Fi&amp;rmware</source>
        <translation>Fi&amp;rmware</translation>
    </message>
    <message>
        <source>&amp;Force use local firmware</source>
        <translation>&amp;Forzar firmware local</translation>
    </message>
    <message>
        <source>&amp;Sync local with web</source>
        <translation>&amp;Sincronizar local con la web</translation>
    </message>
    <message>
        <source>Export &amp;controller firmware</source>
        <translation>Exportar firmware del &amp;controlador</translation>
    </message>
    <message>
        <source>Export &amp;DSP firmware</source>
        <translation>Exportar firmware del &amp;DSP</translation>
    </message>
    <message>
        <source>Export &amp;XMOS firmware</source>
        <translation>Exportar firmware &amp;XMOS</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Herramientas</translation>
    </message>
    <message>
        <source>Switch to &amp;Bootloader</source>
        <translation>Cambiar al &amp;bootloader</translation>
    </message>
    <message>
        <source>Switch to &amp;Application</source>
        <translation>Cambiar a la &amp;aplicación</translation>
    </message>
    <message>
        <source>Use USB &amp;Delay</source>
        <translation>Usar &amp;retardo USB</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>Ay&amp;uda</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>desconocida</translation>
    </message>
    <message>
        <source>Firmwarefiles (*.hex)</source>
        <translation>Archivos de firmware (*.hex)</translation>
    </message>
    <message>
        <source>Firmware export</source>
        <translation>Exportación de firmware</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>The %1 firmware is exported to:</source>
        <translation>El firmware del %1 se ha exportado a:</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Failed to export %1 firmware!</source>
        <translation>¡No se pudo exportar el firmware del %1!</translation>
    </message>
    <message>
        <source>Firmware import</source>
        <translation>Importación de firmware</translation>
    </message>
    <message>
        <source>Unable to import file (not a valid firmware-file)!</source>
        <translation>¡No se puede importar el archivo (no es un archivo de firmware válido)!</translation>
    </message>
    <message>
        <source>%1 firmware imported, version: %2</source>
        <translation>Firmware %1 importado, versión: %2</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Guardar registro</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Confirmación</translation>
    </message>
    <message>
        <source>Logfile exists. Do you want to overwrite it?</source>
        <translation>El archivo de registro ya existe. ¿Desea sobrescribirlo?</translation>
    </message>
    <message>
        <source>Unable to save logfile:</source>
        <translation>No se puede guardar el archivo de registro:</translation>
    </message>
    <message>
        <source>Sync local with web</source>
        <translation>Sincronizar local con la web</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>There is no help document: the updater has no folder for its files.</source>
        <translation>No hay documento de ayuda: el actualizador no tiene una carpeta para sus archivos.</translation>
    </message>
    <message>
        <source>The help document cannot be opened: %1</source>
        <translation>No se puede abrir el documento de ayuda: %1</translation>
    </message>
    <message>
        <source>The help document is not here yet. It is fetched from the update server with &quot;Sync local with web&quot; or when the module is connected while the server can be reached.</source>
        <translation>El documento de ayuda aún no está aquí. Se obtiene del servidor de actualizaciones con «Sincronizar local con la web» o al conectar el módulo mientras el servidor está accesible.</translation>
    </message>
    <message>
        <source>No program to show PDF documents was found. The help document is %1</source>
        <translation>No se encontró ningún programa para mostrar documentos PDF. El documento de ayuda es %1</translation>
    </message>
    <message>
        <source>Update %1</source>
        <translation>Actualizar %1</translation>
    </message>
    <message>
        <source>module restarting...</source>
        <translation>reiniciando el módulo...</translation>
    </message>
    <message>
        <source>no device attached</source>
        <translation>ningún dispositivo conectado</translation>
    </message>
    <message>
        <source>download %p%</source>
        <translation>descarga %p%</translation>
    </message>
    <message>
        <source>bootloader running (v%1.%2)</source>
        <translation>bootloader activo (v%1.%2)</translation>
    </message>
    <message>
        <source>%1 firmware versions</source>
        <translation>Versiones de firmware (%1)</translation>
    </message>
    <message>
        <source>Bootloader</source>
        <translation>Bootloader</translation>
    </message>
    <message>
        <source>application running</source>
        <translation>aplicación activa</translation>
    </message>
    <message>
        <source>device reboot...</source>
        <translation>reiniciando el dispositivo...</translation>
    </message>
    <message>
        <source>prepare update...</source>
        <translation>preparando la actualización...</translation>
    </message>
    <message>
        <source>collect PWMDAC data...</source>
        <translation>leyendo datos del PWMDAC...</translation>
    </message>
    <message>
        <source>update in progress...</source>
        <translation>actualización en curso...</translation>
    </message>
    <message>
        <source>collecting data...</source>
        <translation>leyendo datos...</translation>
    </message>
    <message>
        <source>Not available while an update is running</source>
        <translation>No disponible durante una actualización</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>Actualización de firmware</translation>
    </message>
    <message>
        <source>Install this firmware?</source>
        <translation>¿Instalar este firmware?</translation>
    </message>
    <message>
        <source>An update is running.</source>
        <translation>Hay una actualización en curso.</translation>
    </message>
    <message>
        <source>Please wait until it has finished and do not unplug the module.</source>
        <translation>Espere a que termine. No desconecte el módulo.</translation>
    </message>
    <message>
        <source>Release information</source>
        <translation>Notas de la versión</translation>
    </message>
    <message>
        <source>Update with: %1</source>
        <translation>Actualizar a %1</translation>
    </message>
    <message>
        <source>Firmware out of date</source>
        <translation>Firmware obsoleto</translation>
    </message>
    <message>
        <source>Update not finished</source>
        <translation>Actualización incompleta</translation>
    </message>
    <message>
        <source>Version unknown</source>
        <translation>Versión desconocida</translation>
    </message>
    <message>
        <source>No update needed</source>
        <translation>No requiere actualización</translation>
    </message>
    <message>
        <source>Update: no database</source>
        <translation>Actualizar: sin base de datos</translation>
    </message>
    <message>
        <source>update via firmware</source>
        <translation>actualización por firmware</translation>
    </message>
    <message>
        <source>Programmer application software</source>
        <translation>Software de programación</translation>
    </message>
    <message>
        <source>Version %1 is available. Please update this application with the new version from %2</source>
        <translation>La versión %1 está disponible. Actualice esta aplicación con la nueva versión de %2</translation>
    </message>
    <message>
        <source>(see also About screen)</source>
        <translation>(consulte también la ventana Acerca de)</translation>
    </message>
    <message>
        <source>Reading the module</source>
        <translation>Leyendo el módulo</translation>
    </message>
    <message>
        <source>Time left until the module&apos;s versions are read</source>
        <translation>Tiempo que falta para leer las versiones del módulo</translation>
    </message>
    <message>
        <source>Switch to application</source>
        <translation>Cambiar a la aplicación</translation>
    </message>
    <message>
        <source>Restarts the module into its application firmware</source>
        <translation>Reinicia el módulo en su firmware de aplicación</translation>
    </message>
    <message>
        <source>Shows the release notes of the update bundle</source>
        <translation>Muestra las notas de la versión del paquete</translation>
    </message>
    <message>
        <source>Programming progress</source>
        <translation>Progreso de la programación</translation>
    </message>
    <message>
        <source>Installs the ticked firmware on the module</source>
        <translation>Instala en el módulo el firmware marcado</translation>
    </message>
    <message>
        <source>Update progress</source>
        <translation>Progreso de la actualización</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Registro</translation>
    </message>
    <message>
        <source>Every step of the updater, the newest line last</source>
        <translation>Cada paso del actualizador, con la línea más reciente al final</translation>
    </message>
    <message>
        <source>Install %1 firmware</source>
        <translation>Instalar el firmware del %1</translation>
    </message>
    <message>
        <source>Exporting the %1 firmware</source>
        <translation>Exportando el firmware del %1</translation>
    </message>
    <message>
        <source>Downloading the %1 firmware</source>
        <translation>Descargando el firmware del %1</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Descargando %1</translation>
    </message>
    <message>
        <source>%1 programming progress</source>
        <translation>Progreso de la programación: %1</translation>
    </message>
    <message>
        <source>Update succeeded</source>
        <translation>Actualización correcta</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>Actualización fallida</translation>
    </message>
    <message>
        <source>current</source>
        <translation>actualizada</translation>
    </message>
    <message>
        <source>outdated</source>
        <translation>obsoleta</translation>
    </message>
    <message>
        <source>update not finished</source>
        <translation>actualización incompleta</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>&amp;Acerca de %1</translation>
    </message>
</context>
</TS>
