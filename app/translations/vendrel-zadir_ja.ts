<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
<context>
    <name>TAboutForm</name>
    <message>
        <source>&amp;Close</source>
        <translation>閉じる(&amp;C)</translation>
    </message>
    <message>
        <source>Software version %1</source>
        <translation>ソフトウェア バージョン %1</translation>
    </message>
    <message>
        <source>Version %1 is now available!</source>
        <translation>バージョン %1 が利用可能になりました。</translation>
    </message>
    <message>
        <source>Vendrel artwork</source>
        <translation>Vendrel のアートワーク</translation>
    </message>
    <message>
        <source>A sampled signal that turns into a smooth wave</source>
        <translation>サンプリングされた信号が滑らかな波形に変わる図</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web site</source>
        <translation>メーカーの Web サイトを開きます</translation>
    </message>
    <message>
        <source>Closes the About window</source>
        <translation>バージョン情報画面を閉じます</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>%1 について</translation>
    </message>
</context>
<context>
    <name>TFrmMessageDialog</name>
    <message>
        <source>&amp;Ok</source>
        <translation>OK(&amp;O)</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>はい(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>いいえ(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>キャンセル(&amp;C)</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失敗</translation>
    </message>
</context>
<context>
    <name>TKvoCheckBox</name>
    <message>
        <source>chosen automatically</source>
        <translation>自動で選択</translation>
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
        <translation>%1: %2、%3</translation>
    </message>
</context>
<context>
    <name>TModuleSession</name>
    <message>
        <source>the PWM DAC board runs its bootloader</source>
        <translation>PWM DAC ボードがブートローダーで動作しています</translation>
    </message>
    <message>
        <source>the PWM DAC board did not answer</source>
        <translation>PWM DAC ボードが応答しませんでした</translation>
    </message>
    <message>
        <source>the version block was not read: %1</source>
        <translation>バージョン ブロックを読み取れませんでした: %1</translation>
    </message>
    <message>
        <source>left erased by an update that did not finish</source>
        <translation>完了しなかった更新により消去されたままです</translation>
    </message>
    <message>
        <source>the last update of this module did not finish</source>
        <translation>このモジュールの前回の更新は完了していません</translation>
    </message>
    <message>
        <source>the bundle entry is half written: short version %1 where the database has %2</source>
        <translation>バンドルのエントリーが書きかけです: 短縮バージョンは %1、データベースでは %2</translation>
    </message>
</context>
<context>
    <name>TNextStep</name>
    <message>
        <source>The module was still restarting when the wait for it ended: once it is back, start the update again, and it continues from there.</source>
        <translation>待機の終了時にモジュールはまだ再起動中でした。モジュールが戻ったら更新をもう一度開始してください。続きから再開されます。</translation>
    </message>
    <message>
        <source>The module was disconnected during the %1 step. Plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>%1 のステップ中にモジュールが切断されました。モジュールを接続し直し、更新をもう一度開始してください。%1 のファームウェアが再度インストールされます。</translation>
    </message>
    <message>
        <source>The module was disconnected during the update. Plug it in again and start the update again.</source>
        <translation>更新中にモジュールが切断されました。モジュールを接続し直し、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>An image could not be downloaded, and nothing was sent to the module. Check the network connection and the cause above, then start the update again, or install the local files instead (&quot;Force use local firmware&quot;).</source>
        <translation>イメージをダウンロードできませんでした。モジュールには何も送信されていません。ネットワーク接続と上記の原因を確認してから更新をもう一度開始するか、代わりにローカル ファイルをインストールしてください (「ローカル ファームウェアを強制使用」)。</translation>
    </message>
    <message>
        <source>An image is damaged or not meant for its target, and nothing was sent to the module. Fetch it again (&quot;Sync local with web&quot;), or import a good file and install the local files (&quot;Force use local firmware&quot;), then start the update again.</source>
        <translation>イメージが破損しているか、対象に合っていません。モジュールには何も送信されていません。もう一度取得するか (「ローカルを Web と同期」)、正しいファイルをインポートしてローカル ファイルをインストールし (「ローカル ファームウェアを強制使用」)、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>Nothing was sent to the module: the updater could not write into its data folder. Make room on the disk or fix the folder&apos;s permissions, then start the update again.</source>
        <translation>モジュールには何も送信されていません。アップデーターがデータ フォルダーに書き込めませんでした。ディスクの空き容量を確保するかフォルダーのアクセス権を修正してから、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>The module did not answer before the update began, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>更新の開始前にモジュールが応答しませんでした。何も消去されていません。モジュールを取り外して接続し直し、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>Another module was plugged in during the update. Unplug it, plug in the module that was being updated and start the update again.</source>
        <translation>更新中に別のモジュールが接続されました。そのモジュールを取り外し、更新中だったモジュールを接続して、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>The updater lost its hold on the module and stopped before its next step. Close any other updater, unplug the module, plug it in again and start the update again.</source>
        <translation>アップデーターがモジュールへのアクセスを失い、次のステップの前に停止しました。ほかのアップデーターをすべて閉じ、モジュールを取り外して接続し直し、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>The module did not start its bootloader, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>モジュールがブートローダーを起動しませんでした。何も消去されていません。モジュールを取り外して接続し直し、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>The module stopped answering during the %1 step. Unplug it, plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>%1 のステップ中にモジュールが応答しなくなりました。モジュールを取り外して接続し直し、更新をもう一度開始してください。%1 のファームウェアが再度インストールされます。</translation>
    </message>
    <message>
        <source>The controller&apos;s application could not be signed and was erased again: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>コントローラーのアプリケーションに署名できず、再び消去されました。更新をもう一度開始してください。繰り返す場合は、DAC の修理を依頼してください。</translation>
    </message>
    <message>
        <source>The %1&apos;s memory differs from the image after programming: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>書き込み後の %1 のメモリがイメージと一致しません。更新をもう一度開始してください。繰り返す場合は、DAC の修理を依頼してください。</translation>
    </message>
    <message>
        <source>A step of the %1&apos;s programming failed: start the update again, and the updater installs the %1 firmware again; if this repeats, have the DAC serviced.</source>
        <translation>%1 の書き込みの一部に失敗しました。更新をもう一度開始してください。%1 のファームウェアが再度インストールされます。繰り返す場合は、DAC の修理を依頼してください。</translation>
    </message>
    <message>
        <source>The firmware is installed, but its bundle version could not be written: start the update again.</source>
        <translation>ファームウェアはインストールされましたが、バンドル バージョンを書き込めませんでした。更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>The PWM DAC board did not answer or did not start its bootloader, and nothing was erased on it. Check the board&apos;s cable, then start the update again.</source>
        <translation>PWM DAC ボードが応答しないか、ブートローダーを起動しませんでした。ボード上では何も消去されていません。ボードのケーブルを確認してから、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>The PWM DAC board did not start its application: switch the DAC off and on; if it stays silent, start the update again.</source>
        <translation>PWM DAC ボードがアプリケーションを起動しませんでした。DAC の電源を入れ直してください。音が出ないままの場合は、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>The module does not pass the sound on to the PWM DAC board yet: unplug the module and plug it in again, which switches the sound on again.</source>
        <translation>モジュールはまだ PWM DAC ボードに音声を送っていません。モジュールを取り外して接続し直すと、音声が再び有効になります。</translation>
    </message>
    <message>
        <source>The module runs its bootloader instead of its application: unplug it and plug it in again; if it still runs its bootloader, have the DAC serviced.</source>
        <translation>モジュールがアプリケーションではなくブートローダーで動作しています。取り外して接続し直してください。それでもブートローダーで動作する場合は、DAC の修理を依頼してください。</translation>
    </message>
    <message>
        <source>The module stopped answering. Unplug it, plug it in again and start the update again.</source>
        <translation>モジュールが応答しなくなりました。モジュールを取り外して接続し直し、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>Read the cause above, then start the update again.</source>
        <translation>上記の原因を確認してから、更新をもう一度開始してください。</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>コントローラー</translation>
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
        <translation>PWM DAC コントローラー</translation>
    </message>
    <message>
        <source>PWM DAC DSP</source>
        <translation>PWM DAC DSP</translation>
    </message>
</context>
<context>
    <name>TRunTimeline</name>
    <message>
        <source>less than 5 s</source>
        <translation>5 秒未満</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 分</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1: %2 s</source>
        <translation>%1: %2 秒</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, %4 left</source>
        <translation>ステップ %1/%2: %3、残り %4</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, about %4 left</source>
        <translation>ステップ %1/%2: %3、残り約 %4</translation>
    </message>
    <message>
        <source>%1: programming</source>
        <translation>%1: 書き込み中</translation>
    </message>
    <message>
        <source>Waiting for the module to get ready</source>
        <translation>モジュールの準備を待っています</translation>
    </message>
    <message>
        <source>Switching to the bootloader</source>
        <translation>ブートローダーに切り替えています</translation>
    </message>
    <message>
        <source>Waiting for the module to restart</source>
        <translation>モジュールの再起動を待っています</translation>
    </message>
    <message>
        <source>Writing the bundle version</source>
        <translation>バンドルバージョンを書き込んでいます</translation>
    </message>
    <message>
        <source>Checking that the module runs</source>
        <translation>モジュールの動作を確認しています</translation>
    </message>
</context>
<context>
    <name>TTargetInfo</name>
    <message>
        <source>Bundle</source>
        <translation>バンドル</translation>
    </message>
    <message>
        <source>Updatebundle version:</source>
        <translation>バンドル バージョン:</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>コントローラー</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>コントローラー</translation>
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
        <translation>PWMDAC コントローラー</translation>
    </message>
    <message>
        <source>PWMDAC Controller</source>
        <translation>PWMDAC コントローラー</translation>
    </message>
    <message>
        <source>PWMDAC ctrl</source>
        <translation>PWMDAC 制御</translation>
    </message>
    <message>
        <source>PWMDAC DSP</source>
        <translation>PWMDAC DSP</translation>
    </message>
    <message>
        <source>PWMDAC dsp</source>
        <translation>PWMDAC DSP</translation>
    </message>
    <message>
        <source>Controller firmware updated to: </source>
        <translation>コントローラー ファームウェアを更新しました: </translation>
    </message>
    <message>
        <source>Controller firmare update FAILED: </source>
        <translation>コントローラー ファームウェアの更新に失敗しました: </translation>
    </message>
    <message>
        <source>DSP firmware updated to: </source>
        <translation>DSP ファームウェアを更新しました: </translation>
    </message>
    <message>
        <source>DSP firmware update FAILED: </source>
        <translation>DSP ファームウェアの更新に失敗しました: </translation>
    </message>
    <message>
        <source>XMOS firmware updated to: </source>
        <translation>XMOS ファームウェアを更新しました: </translation>
    </message>
    <message>
        <source>XMOS firmware update FAILED: </source>
        <translation>XMOS ファームウェアの更新に失敗しました: </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware updated to: </source>
        <translation>PWMDAC コントローラー ファームウェアを更新しました: </translation>
    </message>
    <message>
        <source>PWMDAC controller firmware update FAILED: </source>
        <translation>PWMDAC コントローラー ファームウェアの更新に失敗しました: </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware updated to: </source>
        <translation>PWMDAC DSP ファームウェアを更新しました: </translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware update FAILED: </source>
        <translation>PWMDAC DSP ファームウェアの更新に失敗しました: </translation>
    </message>
</context>
<context>
    <name>TUpdateResult</name>
    <message>
        <source>success</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>bootloader failure</source>
        <translation>ブートローダーのエラー</translation>
    </message>
    <message>
        <source>firmware download failure</source>
        <translation>ファームウェアのダウンロード エラー</translation>
    </message>
    <message>
        <source>erase failure</source>
        <translation>消去エラー</translation>
    </message>
    <message>
        <source>program failure</source>
        <translation>書き込みエラー</translation>
    </message>
    <message>
        <source>verify failure</source>
        <translation>ベリファイ エラー</translation>
    </message>
    <message>
        <source>write version failure</source>
        <translation>バージョン書き込みエラー</translation>
    </message>
    <message>
        <source>erase version failure</source>
        <translation>バージョン消去エラー</translation>
    </message>
</context>
<context>
    <name>TargetChoice</name>
    <message>
        <source>local database (forced offline)</source>
        <translation>ローカル データベース (強制オフライン)</translation>
    </message>
    <message>
        <source>Vendrel database (online)</source>
        <translation>Vendrel データベース (オンライン)</translation>
    </message>
    <message>
        <source>local database (offline)</source>
        <translation>ローカル データベース (オフライン)</translation>
    </message>
    <message>
        <source>the local database names no firmware (forced offline)</source>
        <translation>ローカル データベースにファームウェアがありません (強制オフライン)</translation>
    </message>
    <message>
        <source>no local database (forced offline)</source>
        <translation>ローカル データベースがありません (強制オフライン)</translation>
    </message>
    <message>
        <source>the update server&apos;s database names no firmware; no local database</source>
        <translation>更新サーバーのデータベースにファームウェアがありません。ローカル データベースもありません</translation>
    </message>
    <message>
        <source>Update server not reached; no local database</source>
        <translation>更新サーバーに接続できません。ローカル データベースもありません</translation>
    </message>
    <message>
        <source>Update server not reached: %1; no local database</source>
        <translation>更新サーバーに接続できません: %1。ローカル データベースもありません</translation>
    </message>
    <message>
        <source>no firmware database</source>
        <translation>ファームウェア データベースがありません</translation>
    </message>
    <message>
        <source>the database names no %1 firmware</source>
        <translation>データベースに %1 のファームウェアがありません</translation>
    </message>
    <message>
        <source>The module restarts several times. Do not unplug it or close this program until the final message.</source>
        <translation>モジュールは数回再起動します。最後のメッセージが表示されるまで、モジュールを取り外さないでください。このプログラムも閉じないでください。</translation>
    </message>
    <message>
        <source>This takes about %1.</source>
        <translation>所要時間は約 %1 です。</translation>
    </message>
    <message>
        <source>The update completed successfully</source>
        <translation>更新が正常に完了しました</translation>
    </message>
    <message>
        <source>The update FAILED. Check log!</source>
        <translation>更新に失敗しました。ログを確認してください。</translation>
    </message>
    <message>
        <source>Cause: %1</source>
        <translation>原因: %1</translation>
    </message>
    <message>
        <source>No firmware versions available</source>
        <translation>利用できるファームウェア バージョンがありません</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>見つかりません</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Attached device firmware versions</source>
        <translation>接続されたデバイスのファームウェア バージョン</translation>
    </message>
    <message>
        <source>Device status:</source>
        <translation>状態:</translation>
    </message>
    <message>
        <source>&amp;Switch to  app</source>
        <translation>アプリへ(&amp;S)</translation>
    </message>
    <message>
        <source>Available firmware versions</source>
        <translation>利用可能なファームウェア バージョン</translation>
    </message>
    <message>
        <source>Origin update firmware:</source>
        <translation>入手元:</translation>
    </message>
    <message>
        <source>&amp;Info</source>
        <translation>情報(&amp;I)</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>&amp;Update!</source>
        <translation>更新(&amp;U)</translation>
    </message>
    <message>
        <source>Log:</source>
        <translation>ログ:</translation>
    </message>
    <message>
        <source>Logfiles (*.txt)</source>
        <translation>ログ ファイル (*.txt)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>すべてのファイル (*.*)</translation>
    </message>
    <message>
        <source>Vendrel ZADIR firmware files (*.hex)</source>
        <translation>Vendrel ZADIR ファームウェア ファイル (*.hex)</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>インストール</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>ファイル(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Import firmware</source>
        <translation>ファームウェアのインポート(&amp;I)</translation>
    </message>
    <message>
        <source>&amp;Save log as</source>
        <translation>ログに名前を付けて保存(&amp;S)</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>終了(&amp;X)</translation>
    </message>
    <message>
        <source>Fi&amp;rmware</source>
        <translation>ファームウェア(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Force use local firmware</source>
        <translation>ローカル ファームウェアを強制使用(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Sync local with web</source>
        <translation>ローカルを Web と同期(&amp;S)</translation>
    </message>
    <message>
        <source>Export &amp;controller firmware</source>
        <translation>コントローラー ファームウェアのエクスポート(&amp;C)</translation>
    </message>
    <message>
        <source>Export &amp;DSP firmware</source>
        <translation>DSP ファームウェアのエクスポート(&amp;D)</translation>
    </message>
    <message>
        <source>Export &amp;XMOS firmware</source>
        <translation>XMOS ファームウェアのエクスポート(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>ツール(&amp;T)</translation>
    </message>
    <message>
        <source>Switch to &amp;Bootloader</source>
        <translation>ブートローダーに切り替え(&amp;B)</translation>
    </message>
    <message>
        <source>Switch to &amp;Application</source>
        <translation>アプリケーションに切り替え(&amp;A)</translation>
    </message>
    <message>
        <source>Use USB &amp;Delay</source>
        <translation>USB 遅延を使用(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>ヘルプ(&amp;H)</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>不明</translation>
    </message>
    <message>
        <source>Firmwarefiles (*.hex)</source>
        <translation>ファームウェア ファイル (*.hex)</translation>
    </message>
    <message>
        <source>Firmware export</source>
        <translation>ファームウェアのエクスポート</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>情報</translation>
    </message>
    <message>
        <source>The %1 firmware is exported to:</source>
        <translation>%1 のファームウェアを次の場所にエクスポートしました:</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Failed to export %1 firmware!</source>
        <translation>%1 のファームウェアをエクスポートできませんでした。</translation>
    </message>
    <message>
        <source>Firmware import</source>
        <translation>ファームウェアのインポート</translation>
    </message>
    <message>
        <source>Unable to import file (not a valid firmware-file)!</source>
        <translation>ファイルをインポートできません (有効なファームウェア ファイルではありません)。</translation>
    </message>
    <message>
        <source>%1 firmware imported, version: %2</source>
        <translation>%1 のファームウェアをインポートしました。バージョン: %2</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>ログの保存</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Logfile exists. Do you want to overwrite it?</source>
        <translation>ログ ファイルは既に存在します。上書きしますか?</translation>
    </message>
    <message>
        <source>Unable to save logfile:</source>
        <translation>ログ ファイルを保存できません:</translation>
    </message>
    <message>
        <source>Sync local with web</source>
        <translation>ローカルを Web と同期</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>ヘルプ</translation>
    </message>
    <message>
        <source>There is no help document: the updater has no folder for its files.</source>
        <translation>ヘルプ文書がありません。アップデーターのファイル用フォルダーがありません。</translation>
    </message>
    <message>
        <source>The help document cannot be opened: %1</source>
        <translation>ヘルプ文書を開けません: %1</translation>
    </message>
    <message>
        <source>The help document is not here yet. It is fetched from the update server with &quot;Sync local with web&quot; or when the module is connected while the server can be reached.</source>
        <translation>ヘルプ文書はまだありません。「ローカルを Web と同期」を実行するか、サーバーに接続できる状態でモジュールを接続すると、更新サーバーから取得されます。</translation>
    </message>
    <message>
        <source>No program to show PDF documents was found. The help document is %1</source>
        <translation>PDF 文書を表示するプログラムが見つかりませんでした。ヘルプ文書は %1 です</translation>
    </message>
    <message>
        <source>Update %1</source>
        <translation>%1 の更新</translation>
    </message>
    <message>
        <source>module restarting...</source>
        <translation>モジュール再起動中...</translation>
    </message>
    <message>
        <source>no device attached</source>
        <translation>デバイス未接続</translation>
    </message>
    <message>
        <source>download %p%</source>
        <translation>ダウンロード %p%</translation>
    </message>
    <message>
        <source>bootloader running (v%1.%2)</source>
        <translation>ブートローダー動作中 (v%1.%2)</translation>
    </message>
    <message>
        <source>%1 firmware versions</source>
        <translation>%1 ファームウェア バージョン</translation>
    </message>
    <message>
        <source>Bootloader</source>
        <translation>ブートローダー</translation>
    </message>
    <message>
        <source>application running</source>
        <translation>アプリケーション動作中</translation>
    </message>
    <message>
        <source>device reboot...</source>
        <translation>デバイス再起動中...</translation>
    </message>
    <message>
        <source>prepare update...</source>
        <translation>更新の準備中...</translation>
    </message>
    <message>
        <source>collect PWMDAC data...</source>
        <translation>PWMDAC データ取得中...</translation>
    </message>
    <message>
        <source>update in progress...</source>
        <translation>更新中...</translation>
    </message>
    <message>
        <source>collecting data...</source>
        <translation>データ取得中...</translation>
    </message>
    <message>
        <source>Not available while an update is running</source>
        <translation>更新中は使用できません</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>ファームウェアの更新</translation>
    </message>
    <message>
        <source>Install this firmware?</source>
        <translation>このファームウェアをインストールしますか?</translation>
    </message>
    <message>
        <source>An update is running.</source>
        <translation>更新を実行中です。</translation>
    </message>
    <message>
        <source>Please wait until it has finished and do not unplug the module.</source>
        <translation>完了するまでお待ちください。モジュールを取り外さないでください。</translation>
    </message>
    <message>
        <source>Release information</source>
        <translation>リリース情報</translation>
    </message>
    <message>
        <source>Update with: %1</source>
        <translation>%1 に更新</translation>
    </message>
    <message>
        <source>Firmware out of date</source>
        <translation>ファームウェアが古い</translation>
    </message>
    <message>
        <source>Update not finished</source>
        <translation>更新が未完了</translation>
    </message>
    <message>
        <source>Version unknown</source>
        <translation>バージョン不明</translation>
    </message>
    <message>
        <source>No update needed</source>
        <translation>更新は不要</translation>
    </message>
    <message>
        <source>Update: no database</source>
        <translation>更新: データベースなし</translation>
    </message>
    <message>
        <source>update via firmware</source>
        <translation>ファームウェア経由で更新</translation>
    </message>
    <message>
        <source>Programmer application software</source>
        <translation>プログラマー アプリケーション ソフトウェア</translation>
    </message>
    <message>
        <source>Version %1 is available. Please update this application with the new version from %2</source>
        <translation>バージョン %1 が利用可能です。%2 から新しいバージョンを入手して、このアプリケーションを更新してください</translation>
    </message>
    <message>
        <source>(see also About screen)</source>
        <translation>(バージョン情報画面も参照してください)</translation>
    </message>
    <message>
        <source>Reading the module</source>
        <translation>モジュールの読み取り</translation>
    </message>
    <message>
        <source>Time left until the module&apos;s versions are read</source>
        <translation>モジュールのバージョンを読み取るまでの残り時間</translation>
    </message>
    <message>
        <source>Switch to application</source>
        <translation>アプリケーションに切り替え</translation>
    </message>
    <message>
        <source>Restarts the module into its application firmware</source>
        <translation>モジュールをアプリケーション ファームウェアで再起動します</translation>
    </message>
    <message>
        <source>Shows the release notes of the update bundle</source>
        <translation>バンドルのリリース情報を表示します</translation>
    </message>
    <message>
        <source>Programming progress</source>
        <translation>書き込みの進行状況</translation>
    </message>
    <message>
        <source>Installs the ticked firmware on the module</source>
        <translation>チェックしたファームウェアをモジュールにインストールします</translation>
    </message>
    <message>
        <source>Update progress</source>
        <translation>更新の進行状況</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>ログ</translation>
    </message>
    <message>
        <source>Every step of the updater, the newest line last</source>
        <translation>アップデーターの各ステップ (最新の行が最後)</translation>
    </message>
    <message>
        <source>Install %1 firmware</source>
        <translation>%1 のファームウェアをインストール</translation>
    </message>
    <message>
        <source>Exporting the %1 firmware</source>
        <translation>%1 のファームウェアをエクスポート中</translation>
    </message>
    <message>
        <source>Downloading the %1 firmware</source>
        <translation>%1 のファームウェアをダウンロード中</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>%1 をダウンロード中</translation>
    </message>
    <message>
        <source>%1 programming progress</source>
        <translation>%1 の書き込みの進行状況</translation>
    </message>
    <message>
        <source>Update succeeded</source>
        <translation>更新成功</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>更新失敗</translation>
    </message>
    <message>
        <source>current</source>
        <translation>最新</translation>
    </message>
    <message>
        <source>outdated</source>
        <translation>旧版</translation>
    </message>
    <message>
        <source>update not finished</source>
        <translation>更新未完了</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>%1 について(&amp;A)</translation>
    </message>
</context>
</TS>
