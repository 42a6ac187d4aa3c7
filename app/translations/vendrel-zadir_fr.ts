<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr" sourcelanguage="en">
<context>
    <name>TAboutForm</name>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Fermer</translation>
    </message>
    <message>
        <source>Software version %1</source>
        <translation>Version du logiciel %1</translation>
    </message>
    <message>
        <source>Version %1 is now available!</source>
        <translation>La version %1 est maintenant disponible !</translation>
    </message>
    <message>
        <source>Vendrel artwork</source>
        <translation>Illustration Vendrel</translation>
    </message>
    <message>
        <source>A sampled signal that turns into a smooth wave</source>
        <translation>Un signal échantillonné qui devient une onde lisse</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web site</source>
        <translation>Ouvre le site web du fabricant</translation>
    </message>
    <message>
        <source>Closes the About window</source>
        <translation>Ferme la fenêtre À propos</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>À propos de %1</translation>
    </message>
</context>
<context>
    <name>TFrmMessageDialog</name>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;OK</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>&amp;Oui</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>&amp;Non</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Annuler</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>Réussi</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Échec</translation>
    </message>
</context>
<context>
    <name>TKvoCheckBox</name>
    <message>
        <source>chosen automatically</source>
        <translation>choisi automatiquement</translation>
    </message>
</context>
<context>
    <name>TKvoLabel</name>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <comment>caption, value, state</comment>
        <translation>%1 : %2, %3</translation>
    </message>
</context>
<context>
    <name>TModuleSession</name>
    <message>
        <source>the PWM DAC board runs its bootloader</source>
        <translation>la carte PWM DAC exécute son bootloader</translation>
    </message>
    <message>
        <source>the PWM DAC board did not answer</source>
        <translation>la carte PWM DAC n&apos;a pas répondu</translation>
    </message>
    <message>
        <source>the version block was not read: %1</source>
        <translation>le bloc de version n&apos;a pas été lu : %1</translation>
    </message>
    <message>
        <source>left erased by an update that did not finish</source>
        <translation>laissé effacé par une mise à jour inachevée</translation>
    </message>
    <message>
        <source>the last update of this module did not finish</source>
        <translation>la dernière mise à jour de ce module ne s&apos;est pas terminée</translation>
    </message>
    <message>
        <source>the bundle entry is half written: short version %1 where the database has %2</source>
        <translation>l&apos;entrée du lot est à moitié écrite : version courte %1, la base de données indique %2</translation>
    </message>
</context>
<context>
    <name>TNextStep</name>
    <message>
        <source>The module was still restarting when the wait for it ended: once it is back, start the update again, and it continues from there.</source>
        <translation>Le module redémarrait encore à la fin de l&apos;attente : dès qu&apos;il est de retour, relancez la mise à jour, qui reprendra là où elle s&apos;est arrêtée.</translation>
    </message>
    <message>
        <source>The module was disconnected during the %1 step. Plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>Le module a été débranché pendant l&apos;étape %1. Rebranchez-le et relancez la mise à jour : le programme réinstallera le micrologiciel %1.</translation>
    </message>
    <message>
        <source>The module was disconnected during the update. Plug it in again and start the update again.</source>
        <translation>Le module a été débranché pendant la mise à jour. Rebranchez-le et relancez la mise à jour.</translation>
    </message>
    <message>
        <source>An image could not be downloaded, and nothing was sent to the module. Check the network connection and the cause above, then start the update again, or install the local files instead (&quot;Force use local firmware&quot;).</source>
        <translation>Une image n&apos;a pas pu être téléchargée et rien n&apos;a été envoyé au module. Vérifiez la connexion réseau et la cause ci-dessus, puis relancez la mise à jour, ou installez plutôt les fichiers locaux (« Forcer le micrologiciel local »).</translation>
    </message>
    <message>
        <source>An image is damaged or not meant for its target, and nothing was sent to the module. Fetch it again (&quot;Sync local with web&quot;), or import a good file and install the local files (&quot;Force use local firmware&quot;), then start the update again.</source>
        <translation>Une image est endommagée ou n&apos;est pas destinée à sa cible, et rien n&apos;a été envoyé au module. Récupérez-la à nouveau (« Synchroniser le local avec le web »), ou importez un fichier correct et installez les fichiers locaux (« Forcer le micrologiciel local »), puis relancez la mise à jour.</translation>
    </message>
    <message>
        <source>Nothing was sent to the module: the updater could not write into its data folder. Make room on the disk or fix the folder&apos;s permissions, then start the update again.</source>
        <translation>Rien n&apos;a été envoyé au module : le programme de mise à jour n&apos;a pas pu écrire dans son dossier de données. Libérez de l&apos;espace disque ou corrigez les droits du dossier, puis relancez la mise à jour.</translation>
    </message>
    <message>
        <source>The module did not answer before the update began, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>Le module n&apos;a pas répondu avant le début de la mise à jour, et rien n&apos;a été effacé. Débranchez-le, rebranchez-le et relancez la mise à jour.</translation>
    </message>
    <message>
        <source>Another module was plugged in during the update. Unplug it, plug in the module that was being updated and start the update again.</source>
        <translation>Un autre module a été branché pendant la mise à jour. Débranchez-le, branchez le module en cours de mise à jour et relancez la mise à jour.</translation>
    </message>
    <message>
        <source>The updater lost its hold on the module and stopped before its next step. Close any other updater, unplug the module, plug it in again and start the update again.</source>
        <translation>Le programme de mise à jour a perdu l&apos;accès au module et s&apos;est arrêté avant l&apos;étape suivante. Fermez tout autre programme de mise à jour, débranchez le module, rebranchez-le et relancez la mise à jour.</translation>
    </message>
    <message>
        <source>The module did not start its bootloader, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>Le module n&apos;a pas démarré son bootloader, et rien n&apos;a été effacé. Débranchez-le, rebranchez-le et relancez la mise à jour.</translation>
    </message>
    <message>
        <source>The module stopped answering during the %1 step. Unplug it, plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>Le module a cessé de répondre pendant l&apos;étape %1. Débranchez-le, rebranchez-le et relancez la mise à jour : le programme réinstallera le micrologiciel %1.</translation>
    </message>
    <message>
        <source>The controller&apos;s application could not be signed and was erased again: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>L&apos;application du contrôleur n&apos;a pas pu être signée et a été effacée : relancez la mise à jour ; si cela se reproduit, faites réviser le DAC.</translation>
    </message>
    <message>
        <source>The %1&apos;s memory differs from the image after programming: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>La mémoire (%1) diffère de l&apos;image après la programmation : relancez la mise à jour ; si cela se reproduit, faites réviser le DAC.</translation>
    </message>
    <message>
        <source>A step of the %1&apos;s programming failed: start the update again, and the updater installs the %1 firmware again; if this repeats, have the DAC serviced.</source>
        <translation>Une étape de la programmation (%1) a échoué : relancez la mise à jour, le programme réinstallera le micrologiciel %1 ; si cela se reproduit, faites réviser le DAC.</translation>
    </message>
    <message>
        <source>The firmware is installed, but its bundle version could not be written: start the update again.</source>
        <translation>Le micrologiciel est installé, mais la version du lot n&apos;a pas pu être écrite : relancez la mise à jour.</translation>
    </message>
    <message>
        <source>The PWM DAC board did not answer or did not start its bootloader, and nothing was erased on it. Check the board&apos;s cable, then start the update again.</source>
        <translation>La carte PWM DAC n&apos;a pas répondu ou n&apos;a pas démarré son bootloader, et rien n&apos;y a été effacé. Vérifiez le câble de la carte, puis relancez la mise à jour.</translation>
    </message>
    <message>
        <source>The PWM DAC board did not start its application: switch the DAC off and on; if it stays silent, start the update again.</source>
        <translation>La carte PWM DAC n&apos;a pas démarré son application : éteignez puis rallumez le DAC ; s&apos;il reste muet, relancez la mise à jour.</translation>
    </message>
    <message>
        <source>The module does not pass the sound on to the PWM DAC board yet: unplug the module and plug it in again, which switches the sound on again.</source>
        <translation>Le module ne transmet pas encore le son à la carte PWM DAC : débranchez le module et rebranchez-le, ce qui rétablit le son.</translation>
    </message>
    <message>
        <source>The module runs its bootloader instead of its application: unplug it and plug it in again; if it still runs its bootloader, have the DAC serviced.</source>
        <translation>Le module exécute son bootloader au lieu de son application : débranchez-le et rebranchez-le ; s&apos;il exécute toujours son bootloader, faites réviser le DAC.</translation>
    </message>
    <message>
        <source>The module stopped answering. Unplug it, plug it in again and start the update again.</source>
        <translation>Le module a cessé de répondre. Débranchez-le, rebranchez-le et relancez la mise à jour.</translation>
    </message>
    <message>
        <source>Read the cause above, then start the update again.</source>
        <translation>Lisez la cause ci-dessus, puis relancez la mise à jour.</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>contrôleur</translation>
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
        <translation>contrôleur du PWM DAC</translation>
    </message>
    <message>
        <source>PWM DAC DSP</source>
        <translation>DSP du PWM DAC</translation>
    </message>
</context>
<context>
    <name>TRunTimeline</name>
    <message>
        <source>less than 5 s</source>
        <translation>moins de 5 s</translation>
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
        <translation>%1 : %2 s</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, %4 left</source>
        <translation>Étape %1 sur %2 : %3, reste %4</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, about %4 left</source>
        <translation>Étape %1 sur %2 : %3, reste environ %4</translation>
    </message>
    <message>
        <source>%1: programming</source>
        <translation>%1 : programmation</translation>
    </message>
    <message>
        <source>Waiting for the module to get ready</source>
        <translation>Attente que le module soit prêt</translation>
    </message>
    <message>
        <source>Switching to the bootloader</source>
        <translation>Passage au bootloader</translation>
    </message>
    <message>
        <source>Waiting for the module to restart</source>
        <translation>Attente du redémarrage du module</translation>
    </message>
    <message>
        <source>Writing the bundle version</source>
        <translation>Écriture de la version du lot</translation>
    </message>
    <message>
        <source>Checking that the module runs</source>
        <translation>Vérification du fonctionnement du module</translation>
    </message>
</context>
<context>
    <name>TTargetInfo</name>
    <message>
        <source>Bundle</source>
        <translation>Lot</translation>
    </message>
    <message>
        <source>Updatebundle version:</source>
        <translation>Version du lot :</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>contrôleur</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>Contrôleur</translation>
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
        <translation>contrôleur PWMDAC</translation>
    </message>
    <message>
        <source>PWMDAC Controller</source>
        <translation>Contrôleur PWMDAC</translation>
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
        <translation>Micrologiciel du contrôleur mis à jour en : </translation>
    </message>
    <message>
        <source>Controller firmare update FAILED: </source>
        <translation>Mise à jour du micrologiciel du contrôleur ÉCHOUÉE : </translation>
    </message>
    <message>
        <source>DSP firmware updated to: </source>
        <translation>Micrologiciel du DSP mis à jour en : </translation>
    </message>
    <message>
        <source>DSP firmware update FAILED: </source>
        <translation>Mise à jour du micrologiciel du DSP ÉCHOUÉE : </translation>
    </message>
    <message>
        <source>XMOS firmware updated to: </source>
        <translation>Micrologiciel XMOS mis à jour en : </translation>
    </message>
    <message>
        <source>XMOS firmware update FAILED: </source>
        <translation>Mise à jour du micrologiciel XMOS ÉCHOUÉE : </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware updated to: </source>
        <translation>Micrologiciel du contrôleur PWMDAC mis à jour en : </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware update FAILED: </source>
        <translation>Mise à jour du micrologiciel du contrôleur PWMDAC ÉCHOUÉE : </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware updated to: </source>
        <translation>Micrologiciel du DSP PWMDAC mis à jour en : </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware update FAILED: </source>
        <translation>Mise à jour du micrologiciel du DSP PWMDAC ÉCHOUÉE : </translation>
    </message>
</context>
<context>
    <name>TUpdateResult</name>
    <message>
        <source>success</source>
        <translation>succès</translation>
    </message>
    <message>
        <source>bootloader failure</source>
        <translation>erreur du bootloader</translation>
    </message>
    <message>
        <source>firmware download failure</source>
        <translation>erreur de téléchargement du micrologiciel</translation>
    </message>
    <message>
        <source>erase failure</source>
        <translation>erreur d&apos;effacement</translation>
    </message>
    <message>
        <source>program failure</source>
        <translation>erreur de programmation</translation>
    </message>
    <message>
        <source>verify failure</source>
        <translation>erreur de vérification</translation>
    </message>
    <message>
        <source>write version failure</source>
        <translation>erreur d&apos;écriture de la version</translation>
    </message>
    <message>
        <source>erase version failure</source>
        <translation>erreur d&apos;effacement de la version</translation>
    </message>
</context>
<context>
    <name>TargetChoice</name>
    <message>
        <source>local database (forced offline)</source>
        <translation>base de données locale (hors ligne forcé)</translation>
    </message>
    <message>
        <source>Vendrel database (online)</source>
        <translation>base de données Vendrel (en ligne)</translation>
    </message>
    <message>
        <source>local database (offline)</source>
        <translation>base de données locale (hors ligne)</translation>
    </message>
    <message>
        <source>the local database names no firmware (forced offline)</source>
        <translation>la base de données locale ne contient aucun micrologiciel (hors ligne forcé)</translation>
    </message>
    <message>
        <source>no local database (forced offline)</source>
        <translation>aucune base de données locale (hors ligne forcé)</translation>
    </message>
    <message>
        <source>the update server&apos;s database names no firmware; no local database</source>
        <translation>la base de données du serveur de mise à jour ne contient aucun micrologiciel ; aucune base de données locale</translation>
    </message>
    <message>
        <source>Update server not reached; no local database</source>
        <translation>serveur de mise à jour injoignable ; aucune base de données locale</translation>
    </message>
    <message>
        <source>Update server not reached: %1; no local database</source>
        <translation>serveur de mise à jour injoignable : %1 ; aucune base de données locale</translation>
    </message>
    <message>
        <source>no firmware database</source>
        <translation>aucune base de données de micrologiciels</translation>
    </message>
    <message>
        <source>the database names no %1 firmware</source>
        <translation>la base de données ne contient aucun micrologiciel pour %1</translation>
    </message>
    <message>
        <source>The module restarts several times. Do not unplug it or close this program until the final message.</source>
        <translation>Le module redémarre plusieurs fois. Ne débranchez pas le module et ne fermez pas ce programme avant le message final.</translation>
    </message>
    <message>
        <source>This takes about %1.</source>
        <translation>Cela prend environ %1.</translation>
    </message>
    <message>
        <source>The update completed successfully</source>
        <translation>La mise à jour a réussi</translation>
    </message>
    <message>
        <source>The update FAILED. Check log!</source>
        <translation>La mise à jour a ÉCHOUÉ. Consultez le journal !</translation>
    </message>
    <message>
        <source>Cause: %1</source>
        <translation>Cause : %1</translation>
    </message>
    <message>
        <source>No firmware versions available</source>
        <translation>Aucune version de micrologiciel disponible</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>Introuvable</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Attached device firmware versions</source>
        <translation>Versions du micrologiciel de l&apos;appareil connecté</translation>
    </message>
    <message>
        <source>Device status:</source>
        <translation>État :</translation>
    </message>
    <message>
        <source>&amp;Switch to  app</source>
        <translation>&amp;Vers l&apos;appli</translation>
    </message>
    <message>
        <source>Available firmware versions</source>
        <translation>Versions de micrologiciel disponibles</translation>
    </message>
    <message>
        <source>Origin update firmware:</source>
        <translation>Origine :</translation>
    </message>
    <message>
        <source>&amp;Info</source>
        <translation>&amp;Info</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Mise à jour</translation>
    </message>
    <message>
        <source>&amp;Update!</source>
        <translation>&amp;Mettre à jour !</translation>
    </message>
    <message>
        <source>Log:</source>
        <translation>Journal :</translation>
    </message>
    <message>
        <source>Logfiles (*.txt)</source>
        <translation>Fichiers journaux (*.txt)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>Tous les fichiers (*.*)</translation>
    </message>
    <message>
        <source>Vendrel ZADIR firmware files (*.hex)</source>
        <translation>Fichiers de micrologiciel Vendrel ZADIR (*.hex)</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>Installer</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Fichier</translation>
    </message>
    <message>
        <source>&amp;Import firmware</source>
        <translation>&amp;Importer un micrologiciel</translation>
    </message>
    <message>
        <source>&amp;Save log as</source>
        <translation>&amp;Enregistrer le journal sous</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Quitter</translation>
    </message>
    <message>
        <source>Fi&amp;rmware</source>
        <translation>Mi&amp;crologiciel</translation>
    </message>
    <message>
        <source>&amp;Force use local firmware</source>
        <translation>&amp;Forcer le micrologiciel local</translation>
    </message>
    <message>
        <source>&amp;Sync local with web</source>
        <translation>&amp;Synchroniser le local avec le web</translation>
    </message>
    <message>
        <source>Export &amp;controller firmware</source>
        <translation>Exporter le micrologiciel du &amp;contrôleur</translation>
    </message>
    <message>
        <source>Export &amp;DSP firmware</source>
        <translation>Exporter le micrologiciel du &amp;DSP</translation>
    </message>
    <message>
        <source>Export &amp;XMOS firmware</source>
        <translation>Exporter le micrologiciel &amp;XMOS</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>&amp;Outils</translation>
    </message>
    <message>
        <source>Switch to &amp;Bootloader</source>
        <translation>Passer au &amp;bootloader</translation>
    </message>
    <message>
        <source>Switch to &amp;Application</source>
        <translation>Passer à l&apos;&amp;application</translation>
    </message>
    <message>
        <source>Use USB &amp;Delay</source>
        <translation>Utiliser le &amp;délai USB</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>&amp;Aide</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>inconnue</translation>
    </message>
    <message>
        <source>Firmwarefiles (*.hex)</source>
        <translation>Fichiers de micrologiciel (*.hex)</translation>
    </message>
    <message>
        <source>Firmware export</source>
        <translation>Exportation du micrologiciel</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <source>The %1 firmware is exported to:</source>
        <translation>Le micrologiciel du %1 a été exporté vers :</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Failed to export %1 firmware!</source>
        <translation>Échec de l&apos;exportation du micrologiciel du %1 !</translation>
    </message>
    <message>
        <source>Firmware import</source>
        <translation>Importation du micrologiciel</translation>
    </message>
    <message>
        <source>Unable to import file (not a valid firmware-file)!</source>
        <translation>Impossible d&apos;importer le fichier (fichier de micrologiciel non valide) !</translation>
    </message>
    <message>
        <source>%1 firmware imported, version: %2</source>
        <translation>Micrologiciel %1 importé, version : %2</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>Enregistrer le journal</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Confirmation</translation>
    </message>
    <message>
        <source>Logfile exists. Do you want to overwrite it?</source>
        <translation>Le fichier journal existe déjà. Voulez-vous le remplacer ?</translation>
    </message>
    <message>
        <source>Unable to save logfile:</source>
        <translation>Impossible d&apos;enregistrer le fichier journal :</translation>
    </message>
    <message>
        <source>Sync local with web</source>
        <translation>Synchroniser le local avec le web</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>There is no help document: the updater has no folder for its files.</source>
        <translation>Aucun document d&apos;aide : le programme de mise à jour n&apos;a pas de dossier pour ses fichiers.</translation>
    </message>
    <message>
        <source>The help document cannot be opened: %1</source>
        <translation>Le document d&apos;aide ne peut pas être ouvert : %1</translation>
    </message>
    <message>
        <source>The help document is not here yet. It is fetched from the update server with &quot;Sync local with web&quot; or when the module is connected while the server can be reached.</source>
        <translation>Le document d&apos;aide n&apos;est pas encore là. Il est récupéré sur le serveur de mise à jour avec « Synchroniser le local avec le web » ou lorsque le module est connecté alors que le serveur est joignable.</translation>
    </message>
    <message>
        <source>No program to show PDF documents was found. The help document is %1</source>
        <translation>Aucun programme permettant d&apos;afficher les documents PDF n&apos;a été trouvé. Le document d&apos;aide est %1</translation>
    </message>
    <message>
        <source>Update %1</source>
        <translation>Mise à jour de %1</translation>
    </message>
    <message>
        <source>module restarting...</source>
        <translation>redémarrage du module...</translation>
    </message>
    <message>
        <source>no device attached</source>
        <translation>aucun appareil connecté</translation>
    </message>
    <message>
        <source>download %p%</source>
        <translation>téléchargement %p%</translation>
    </message>
    <message>
        <source>bootloader running (v%1.%2)</source>
        <translation>bootloader actif (v%1.%2)</translation>
    </message>
    <message>
        <source>%1 firmware versions</source>
        <translation>Versions du micrologiciel (%1)</translation>
    </message>
    <message>
        <source>Bootloader</source>
        <translation>Bootloader</translation>
    </message>
    <message>
        <source>application running</source>
        <translation>application active</translation>
    </message>
    <message>
        <source>device reboot...</source>
        <translation>redémarrage de l&apos;appareil...</translation>
    </message>
    <message>
        <source>prepare update...</source>
        <translation>préparation de la mise à jour...</translation>
    </message>
    <message>
        <source>collect PWMDAC data...</source>
        <translation>lecture des données PWMDAC...</translation>
    </message>
    <message>
        <source>update in progress...</source>
        <translation>mise à jour en cours...</translation>
    </message>
    <message>
        <source>collecting data...</source>
        <translation>lecture des données...</translation>
    </message>
    <message>
        <source>Not available while an update is running</source>
        <translation>Indisponible pendant une mise à jour</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>Mise à jour du micrologiciel</translation>
    </message>
    <message>
        <source>Install this firmware?</source>
        <translation>Installer ce micrologiciel ?</translation>
    </message>
    <message>
        <source>An update is running.</source>
        <translation>Une mise à jour est en cours.</translation>
    </message>
    <message>
        <source>Please wait until it has finished and do not unplug the module.</source>
        <translation>Veuillez attendre qu&apos;elle soit terminée. Ne débranchez pas le module.</translation>
    </message>
    <message>
        <source>Release information</source>
        <translation>Notes de version</translation>
    </message>
    <message>
        <source>Update with: %1</source>
        <translation>Passer à %1</translation>
    </message>
    <message>
        <source>Firmware out of date</source>
        <translation>Micrologiciel obsolète</translation>
    </message>
    <message>
        <source>Update not finished</source>
        <translation>Mise à jour inachevée</translation>
    </message>
    <message>
        <source>Version unknown</source>
        <translation>Version inconnue</translation>
    </message>
    <message>
        <source>No update needed</source>
        <translation>Aucune mise à jour requise</translation>
    </message>
    <message>
        <source>Update: no database</source>
        <translation>Mise à jour : pas de base</translation>
    </message>
    <message>
        <source>update via firmware</source>
        <translation>mise à jour par le micrologiciel</translation>
    </message>
    <message>
        <source>Programmer application software</source>
        <translation>Logiciel de programmation</translation>
    </message>
    <message>
        <source>Version %1 is available. Please update this application with the new version from %2</source>
        <translation>La version %1 est disponible. Veuillez mettre à jour cette application avec la nouvelle version disponible sur %2</translation>
    </message>
    <message>
        <source>(see also About screen)</source>
        <translation>(voir aussi la fenêtre À propos)</translation>
    </message>
    <message>
        <source>Reading the module</source>
        <translation>Lecture du module</translation>
    </message>
    <message>
        <source>Time left until the module&apos;s versions are read</source>
        <translation>Temps restant avant la lecture des versions du module</translation>
    </message>
    <message>
        <source>Switch to application</source>
        <translation>Passer à l&apos;application</translation>
    </message>
    <message>
        <source>Restarts the module into its application firmware</source>
        <translation>Redémarre le module sur son micrologiciel d&apos;application</translation>
    </message>
    <message>
        <source>Shows the release notes of the update bundle</source>
        <translation>Affiche les notes de version du lot</translation>
    </message>
    <message>
        <source>Programming progress</source>
        <translation>Progression de la programmation</translation>
    </message>
    <message>
        <source>Installs the ticked firmware on the module</source>
        <translation>Installe sur le module le micrologiciel coché</translation>
    </message>
    <message>
        <source>Update progress</source>
        <translation>Progression de la mise à jour</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>Journal</translation>
    </message>
    <message>
        <source>Every step of the updater, the newest line last</source>
        <translation>Chaque étape du programme de mise à jour, la ligne la plus récente en dernier</translation>
    </message>
    <message>
        <source>Install %1 firmware</source>
        <translation>Installer le micrologiciel du %1</translation>
    </message>
    <message>
        <source>Exporting the %1 firmware</source>
        <translation>Exportation du micrologiciel du %1</translation>
    </message>
    <message>
        <source>Downloading the %1 firmware</source>
        <translation>Téléchargement du micrologiciel du %1</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>Téléchargement de %1</translation>
    </message>
    <message>
        <source>%1 programming progress</source>
        <translation>Progression de la programmation : %1</translation>
    </message>
    <message>
        <source>Update succeeded</source>
        <translation>Mise à jour réussie</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>Échec de la mise à jour</translation>
    </message>
    <message>
        <source>current</source>
        <translation>à jour</translation>
    </message>
    <message>
        <source>outdated</source>
        <translation>obsolète</translation>
    </message>
    <message>
        <source>update not finished</source>
        <translation>mise à jour inachevée</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>À &amp;propos de %1</translation>
    </message>
</context>
</TS>
