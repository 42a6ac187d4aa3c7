<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN" sourcelanguage="en">
<context>
    <name>TAboutForm</name>
    <message>
        <source>&amp;Close</source>
        <translation>关闭(&amp;C)</translation>
    </message>
    <message>
        <source>Software version %1</source>
        <translation>软件版本 %1</translation>
    </message>
    <message>
        <source>Version %1 is now available!</source>
        <translation>版本 %1 现已推出！</translation>
    </message>
    <message>
        <source>Vendrel artwork</source>
        <translation>Vendrel 图案</translation>
    </message>
    <message>
        <source>A sampled signal that turns into a smooth wave</source>
        <translation>采样信号变为平滑波形的图案</translation>
    </message>
    <message>
        <source>Opens the maker&apos;s web site</source>
        <translation>打开制造商的网站</translation>
    </message>
    <message>
        <source>Closes the About window</source>
        <translation>关闭“关于”窗口</translation>
    </message>
    <message>
        <source>About %1</source>
        <translation>关于 %1</translation>
    </message>
</context>
<context>
    <name>TFrmMessageDialog</name>
    <message>
        <source>&amp;Ok</source>
        <translation>确定(&amp;O)</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>&amp;Yes</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>&amp;No</source>
        <translation>否(&amp;N)</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>取消(&amp;C)</translation>
    </message>
    <message>
        <source>Succeeded</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
</context>
<context>
    <name>TKvoCheckBox</name>
    <message>
        <source>chosen automatically</source>
        <translation>自动选择</translation>
    </message>
</context>
<context>
    <name>TKvoLabel</name>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>%1: %2, %3</source>
        <comment>caption, value, state</comment>
        <translation>%1：%2，%3</translation>
    </message>
</context>
<context>
    <name>TModuleSession</name>
    <message>
        <source>the PWM DAC board runs its bootloader</source>
        <translation>PWM DAC 板正在运行引导程序</translation>
    </message>
    <message>
        <source>the PWM DAC board did not answer</source>
        <translation>PWM DAC 板没有应答</translation>
    </message>
    <message>
        <source>the version block was not read: %1</source>
        <translation>未能读取版本块：%1</translation>
    </message>
    <message>
        <source>left erased by an update that did not finish</source>
        <translation>被未完成的更新擦除</translation>
    </message>
    <message>
        <source>the last update of this module did not finish</source>
        <translation>此模块上次的更新未完成</translation>
    </message>
    <message>
        <source>the bundle entry is half written: short version %1 where the database has %2</source>
        <translation>更新包条目只写了一半：短版本为 %1，数据库中为 %2</translation>
    </message>
</context>
<context>
    <name>TNextStep</name>
    <message>
        <source>The module was still restarting when the wait for it ended: once it is back, start the update again, and it continues from there.</source>
        <translation>等待结束时模块仍在重启：模块恢复后，请重新开始更新，更新将从该处继续。</translation>
    </message>
    <message>
        <source>The module was disconnected during the %1 step. Plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>在 %1 步骤中模块被断开。请重新插入模块，然后重新开始更新：更新程序会再次安装 %1 固件。</translation>
    </message>
    <message>
        <source>The module was disconnected during the update. Plug it in again and start the update again.</source>
        <translation>更新期间模块被断开。请重新插入模块，然后重新开始更新。</translation>
    </message>
    <message>
        <source>An image could not be downloaded, and nothing was sent to the module. Check the network connection and the cause above, then start the update again, or install the local files instead (&quot;Force use local firmware&quot;).</source>
        <translation>无法下载某个映像，未向模块发送任何内容。请检查网络连接和上述原因，然后重新开始更新，或改为安装本地文件（“强制使用本地固件”）。</translation>
    </message>
    <message>
        <source>An image is damaged or not meant for its target, and nothing was sent to the module. Fetch it again (&quot;Sync local with web&quot;), or import a good file and install the local files (&quot;Force use local firmware&quot;), then start the update again.</source>
        <translation>某个映像已损坏或不适用于其目标，未向模块发送任何内容。请重新获取（“将本地与网络同步”），或导入正确的文件并安装本地文件（“强制使用本地固件”），然后重新开始更新。</translation>
    </message>
    <message>
        <source>Nothing was sent to the module: the updater could not write into its data folder. Make room on the disk or fix the folder&apos;s permissions, then start the update again.</source>
        <translation>未向模块发送任何内容：更新程序无法写入其数据文件夹。请释放磁盘空间或修正文件夹权限，然后重新开始更新。</translation>
    </message>
    <message>
        <source>The module did not answer before the update began, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>更新开始前模块未响应，未擦除任何内容。请拔下模块，重新插入，然后重新开始更新。</translation>
    </message>
    <message>
        <source>Another module was plugged in during the update. Unplug it, plug in the module that was being updated and start the update again.</source>
        <translation>更新期间插入了另一个模块。请拔下它，插入正在更新的模块，然后重新开始更新。</translation>
    </message>
    <message>
        <source>The updater lost its hold on the module and stopped before its next step. Close any other updater, unplug the module, plug it in again and start the update again.</source>
        <translation>更新程序失去了对模块的控制，并在下一步之前停止。请关闭其他更新程序，拔下模块，重新插入，然后重新开始更新。</translation>
    </message>
    <message>
        <source>The module did not start its bootloader, and nothing was erased. Unplug it, plug it in again and start the update again.</source>
        <translation>模块未启动其引导程序，未擦除任何内容。请拔下模块，重新插入，然后重新开始更新。</translation>
    </message>
    <message>
        <source>The module stopped answering during the %1 step. Unplug it, plug it in again and start the update again: the updater installs the %1 firmware again.</source>
        <translation>在 %1 步骤中模块停止响应。请拔下模块，重新插入，然后重新开始更新：更新程序会再次安装 %1 固件。</translation>
    </message>
    <message>
        <source>The controller&apos;s application could not be signed and was erased again: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>无法对控制器的应用程序签名，已将其再次擦除：请重新开始更新；如果反复出现，请送修 DAC。</translation>
    </message>
    <message>
        <source>The %1&apos;s memory differs from the image after programming: start the update again; if this repeats, have the DAC serviced.</source>
        <translation>编程后 %1 的存储器与映像不一致：请重新开始更新；如果反复出现，请送修 DAC。</translation>
    </message>
    <message>
        <source>A step of the %1&apos;s programming failed: start the update again, and the updater installs the %1 firmware again; if this repeats, have the DAC serviced.</source>
        <translation>%1 编程的某个步骤失败：请重新开始更新，更新程序会再次安装 %1 固件；如果反复出现，请送修 DAC。</translation>
    </message>
    <message>
        <source>The firmware is installed, but its bundle version could not be written: start the update again.</source>
        <translation>固件已安装，但无法写入更新包版本：请重新开始更新。</translation>
    </message>
    <message>
        <source>The PWM DAC board did not answer or did not start its bootloader, and nothing was erased on it. Check the board&apos;s cable, then start the update again.</source>
        <translation>PWM DAC 板未响应或未启动其引导程序，板上未擦除任何内容。请检查板的电缆，然后重新开始更新。</translation>
    </message>
    <message>
        <source>The PWM DAC board did not start its application: switch the DAC off and on; if it stays silent, start the update again.</source>
        <translation>PWM DAC 板未启动其应用程序：请关闭并重新打开 DAC；如果仍无声音，请重新开始更新。</translation>
    </message>
    <message>
        <source>The module does not pass the sound on to the PWM DAC board yet: unplug the module and plug it in again, which switches the sound on again.</source>
        <translation>模块尚未将声音传送到 PWM DAC 板：请拔下模块并重新插入，声音即会恢复。</translation>
    </message>
    <message>
        <source>The module runs its bootloader instead of its application: unplug it and plug it in again; if it still runs its bootloader, have the DAC serviced.</source>
        <translation>模块运行的是引导程序而不是应用程序：请拔下并重新插入；如果仍运行引导程序，请送修 DAC。</translation>
    </message>
    <message>
        <source>The module stopped answering. Unplug it, plug it in again and start the update again.</source>
        <translation>模块停止响应。请拔下模块，重新插入，然后重新开始更新。</translation>
    </message>
    <message>
        <source>Read the cause above, then start the update again.</source>
        <translation>请阅读上述原因，然后重新开始更新。</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>控制器</translation>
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
        <translation>PWM DAC 控制器</translation>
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
        <translation>不到 5 秒</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 分钟</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1: %2 s</source>
        <translation>%1：%2 秒</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, %4 left</source>
        <translation>第 %1 步，共 %2 步：%3，剩余 %4</translation>
    </message>
    <message>
        <source>Step %1 of %2: %3, about %4 left</source>
        <translation>第 %1 步，共 %2 步：%3，剩余约 %4</translation>
    </message>
    <message>
        <source>%1: programming</source>
        <translation>%1：正在编程</translation>
    </message>
    <message>
        <source>Waiting for the module to get ready</source>
        <translation>正在等待模块就绪</translation>
    </message>
    <message>
        <source>Switching to the bootloader</source>
        <translation>正在切换到引导程序</translation>
    </message>
    <message>
        <source>Waiting for the module to restart</source>
        <translation>正在等待模块重启</translation>
    </message>
    <message>
        <source>Writing the bundle version</source>
        <translation>正在写入更新包版本</translation>
    </message>
    <message>
        <source>Checking that the module runs</source>
        <translation>正在检查模块是否运行</translation>
    </message>
</context>
<context>
    <name>TTargetInfo</name>
    <message>
        <source>Bundle</source>
        <translation>更新包</translation>
    </message>
    <message>
        <source>Updatebundle version:</source>
        <translation>更新包版本：</translation>
    </message>
    <message>
        <source>controller</source>
        <translation>控制器</translation>
    </message>
    <message>
        <source>Controller</source>
        <translation>控制器</translation>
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
        <translation>PWMDAC 控制器</translation>
    </message>
    <message>
        <source>PWMDAC Controller</source>
        <translation>PWMDAC 控制器</translation>
    </message>
    <message>
        <source>PWMDAC ctrl</source>
        <translation>PWMDAC 控制</translation>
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
        <translation>控制器固件已更新到：</translation>
    </message>
    <message>
        <source>Controller firmare update FAILED: </source>
        <translation>控制器固件更新失败：</translation>
    </message>
    <message>
        <source>DSP firmware updated to: </source>
        <translation>DSP 固件已更新到：</translation>
    </message>
    <message>
        <source>DSP firmware update FAILED: </source>
        <translation>DSP 固件更新失败：</translation>
    </message>
    <message>
        <source>XMOS firmware updated to: </source>
        <translation>XMOS 固件已更新到：</translation>
    </message>
    <message>
        <source>XMOS firmware update FAILED: </source>
        <translation>XMOS 固件更新失败：</translation>
    </message>
    <message>
        <source>PWMDAC controller firmware updated to: </source>
        <translation>PWMDAC 控制器固件已更新到：</translation>
    </message>
    <message>
        <source>PWMDAC controller firmware update FAILED: </source>
        <translation>PWMDAC 控制器固件更新失败：</translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware updated to: </source>
        <translation>PWMDAC DSP 固件已更新到：</translation>
    </message>
    <message>
        <source>PWMDAC DSP firmware update FAILED: </source>
        <translation>PWMDAC DSP 固件更新失败：</translation>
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
        <translation>引导程序错误</translation>
    </message>
    <message>
        <source>firmware download failure</source>
        <translation>固件下载错误</translation>
    </message>
    <message>
        <source>erase failure</source>
        <translation>擦除错误</translation>
    </message>
    <message>
        <source>program failure</source>
        <translation>编程错误</translation>
    </message>
    <message>
        <source>verify failure</source>
        <translation>校验错误</translation>
    </message>
    <message>
        <source>write version failure</source>
        <translation>版本写入错误</translation>
    </message>
    <message>
        <source>erase version failure</source>
        <translation>版本擦除错误</translation>
    </message>
</context>
<context>
    <name>TargetChoice</name>
    <message>
        <source>local database (forced offline)</source>
        <translation>本地数据库（强制离线）</translation>
    </message>
    <message>
        <source>Vendrel database (online)</source>
        <translation>Vendrel 数据库（在线）</translation>
    </message>
    <message>
        <source>local database (offline)</source>
        <translation>本地数据库（离线）</translation>
    </message>
    <message>
        <source>the local database names no firmware (forced offline)</source>
        <translation>本地数据库中没有固件（强制离线）</translation>
    </message>
    <message>
        <source>no local database (forced offline)</source>
        <translation>没有本地数据库（强制离线）</translation>
    </message>
    <message>
        <source>the update server&apos;s database names no firmware; no local database</source>
        <translation>更新服务器的数据库中没有固件；没有本地数据库</translation>
    </message>
    <message>
        <source>Update server not reached; no local database</source>
        <translation>无法连接更新服务器；没有本地数据库</translation>
    </message>
    <message>
        <source>Update server not reached: %1; no local database</source>
        <translation>无法连接更新服务器：%1；没有本地数据库</translation>
    </message>
    <message>
        <source>no firmware database</source>
        <translation>没有固件数据库</translation>
    </message>
    <message>
        <source>the database names no %1 firmware</source>
        <translation>数据库中没有 %1 固件</translation>
    </message>
    <message>
        <source>The module restarts several times. Do not unplug it or close this program until the final message.</source>
        <translation>模块会重启数次。在出现最终消息之前，请勿拔下模块，也不要关闭本程序。</translation>
    </message>
    <message>
        <source>This takes about %1.</source>
        <translation>大约需要 %1。</translation>
    </message>
    <message>
        <source>The update completed successfully</source>
        <translation>更新已成功完成</translation>
    </message>
    <message>
        <source>The update FAILED. Check log!</source>
        <translation>更新失败。请检查日志！</translation>
    </message>
    <message>
        <source>Cause: %1</source>
        <translation>原因：%1</translation>
    </message>
    <message>
        <source>No firmware versions available</source>
        <translation>没有可用的固件版本</translation>
    </message>
    <message>
        <source>Not found</source>
        <translation>未找到</translation>
    </message>
</context>
<context>
    <name>TfrmMain</name>
    <message>
        <source>Attached device firmware versions</source>
        <translation>已连接设备的固件版本</translation>
    </message>
    <message>
        <source>Device status:</source>
        <translation>设备状态：</translation>
    </message>
    <message>
        <source>&amp;Switch to  app</source>
        <translation>切换到应用(&amp;S)</translation>
    </message>
    <message>
        <source>Available firmware versions</source>
        <translation>可用的固件版本</translation>
    </message>
    <message>
        <source>Origin update firmware:</source>
        <translation>固件来源：</translation>
    </message>
    <message>
        <source>&amp;Info</source>
        <translation>信息(&amp;I)</translation>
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
        <translation>日志：</translation>
    </message>
    <message>
        <source>Logfiles (*.txt)</source>
        <translation>日志文件 (*.txt)</translation>
    </message>
    <message>
        <source>All files (*.*)</source>
        <translation>所有文件 (*.*)</translation>
    </message>
    <message>
        <source>Vendrel ZADIR firmware files (*.hex)</source>
        <translation>Vendrel ZADIR 固件文件 (*.hex)</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Import firmware</source>
        <translation>导入固件(&amp;I)</translation>
    </message>
    <message>
        <source>&amp;Save log as</source>
        <translation>日志另存为(&amp;S)</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>Fi&amp;rmware</source>
        <translation>固件(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Force use local firmware</source>
        <translation>强制使用本地固件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Sync local with web</source>
        <translation>将本地与网络同步(&amp;S)</translation>
    </message>
    <message>
        <source>Export &amp;controller firmware</source>
        <translation>导出控制器固件(&amp;C)</translation>
    </message>
    <message>
        <source>Export &amp;DSP firmware</source>
        <translation>导出 DSP 固件(&amp;D)</translation>
    </message>
    <message>
        <source>Export &amp;XMOS firmware</source>
        <translation>导出 XMOS 固件(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;Tools</source>
        <translation>工具(&amp;T)</translation>
    </message>
    <message>
        <source>Switch to &amp;Bootloader</source>
        <translation>切换到引导程序(&amp;B)</translation>
    </message>
    <message>
        <source>Switch to &amp;Application</source>
        <translation>切换到应用程序(&amp;A)</translation>
    </message>
    <message>
        <source>Use USB &amp;Delay</source>
        <translation>使用 USB 延迟(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>Firmwarefiles (*.hex)</source>
        <translation>固件文件 (*.hex)</translation>
    </message>
    <message>
        <source>Firmware export</source>
        <translation>固件导出</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>The %1 firmware is exported to:</source>
        <translation>%1 固件已导出到：</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>Failed to export %1 firmware!</source>
        <translation>无法导出 %1 固件！</translation>
    </message>
    <message>
        <source>Firmware import</source>
        <translation>固件导入</translation>
    </message>
    <message>
        <source>Unable to import file (not a valid firmware-file)!</source>
        <translation>无法导入文件（不是有效的固件文件）！</translation>
    </message>
    <message>
        <source>%1 firmware imported, version: %2</source>
        <translation>已导入 %1 固件，版本：%2</translation>
    </message>
    <message>
        <source>Save log</source>
        <translation>保存日志</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Logfile exists. Do you want to overwrite it?</source>
        <translation>日志文件已存在。是否要覆盖？</translation>
    </message>
    <message>
        <source>Unable to save logfile:</source>
        <translation>无法保存日志文件：</translation>
    </message>
    <message>
        <source>Sync local with web</source>
        <translation>将本地与网络同步</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>There is no help document: the updater has no folder for its files.</source>
        <translation>没有帮助文档：更新程序没有存放其文件的文件夹。</translation>
    </message>
    <message>
        <source>The help document cannot be opened: %1</source>
        <translation>无法打开帮助文档：%1</translation>
    </message>
    <message>
        <source>The help document is not here yet. It is fetched from the update server with &quot;Sync local with web&quot; or when the module is connected while the server can be reached.</source>
        <translation>帮助文档尚不存在。可通过“将本地与网络同步”从更新服务器获取，或在可连接服务器时连接模块后获取。</translation>
    </message>
    <message>
        <source>No program to show PDF documents was found. The help document is %1</source>
        <translation>未找到可显示 PDF 文档的程序。帮助文档位于 %1</translation>
    </message>
    <message>
        <source>Update %1</source>
        <translation>更新 %1</translation>
    </message>
    <message>
        <source>module restarting...</source>
        <translation>模块正在重启...</translation>
    </message>
    <message>
        <source>no device attached</source>
        <translation>未连接设备</translation>
    </message>
    <message>
        <source>download %p%</source>
        <translation>下载 %p%</translation>
    </message>
    <message>
        <source>bootloader running (v%1.%2)</source>
        <translation>引导程序运行中 (v%1.%2)</translation>
    </message>
    <message>
        <source>%1 firmware versions</source>
        <translation>%1 固件版本</translation>
    </message>
    <message>
        <source>Bootloader</source>
        <translation>引导程序</translation>
    </message>
    <message>
        <source>application running</source>
        <translation>应用程序运行中</translation>
    </message>
    <message>
        <source>device reboot...</source>
        <translation>设备正在重启...</translation>
    </message>
    <message>
        <source>prepare update...</source>
        <translation>正在准备更新...</translation>
    </message>
    <message>
        <source>collect PWMDAC data...</source>
        <translation>正在读取 PWMDAC 数据...</translation>
    </message>
    <message>
        <source>update in progress...</source>
        <translation>正在更新...</translation>
    </message>
    <message>
        <source>collecting data...</source>
        <translation>正在读取数据...</translation>
    </message>
    <message>
        <source>Not available while an update is running</source>
        <translation>更新期间不可用</translation>
    </message>
    <message>
        <source>Firmware update</source>
        <translation>固件更新</translation>
    </message>
    <message>
        <source>Install this firmware?</source>
        <translation>安装此固件？</translation>
    </message>
    <message>
        <source>An update is running.</source>
        <translation>正在进行更新。</translation>
    </message>
    <message>
        <source>Please wait until it has finished and do not unplug the module.</source>
        <translation>请等待更新完成。请勿拔下模块。</translation>
    </message>
    <message>
        <source>Release information</source>
        <translation>发行说明</translation>
    </message>
    <message>
        <source>Update with: %1</source>
        <translation>更新到 %1</translation>
    </message>
    <message>
        <source>Firmware out of date</source>
        <translation>固件已过时</translation>
    </message>
    <message>
        <source>Update not finished</source>
        <translation>更新未完成</translation>
    </message>
    <message>
        <source>Version unknown</source>
        <translation>版本未知</translation>
    </message>
    <message>
        <source>No update needed</source>
        <translation>无需更新</translation>
    </message>
    <message>
        <source>Update: no database</source>
        <translation>更新：无数据库</translation>
    </message>
    <message>
        <source>update via firmware</source>
        <translation>通过固件更新</translation>
    </message>
    <message>
        <source>Programmer application software</source>
        <translation>编程器应用软件</translation>
    </message>
    <message>
        <source>Version %1 is available. Please update this application with the new version from %2</source>
        <translation>版本 %1 已推出。请从 %2 获取新版本来更新此应用程序</translation>
    </message>
    <message>
        <source>(see also About screen)</source>
        <translation>（另请参阅“关于”窗口）</translation>
    </message>
    <message>
        <source>Reading the module</source>
        <translation>正在读取模块</translation>
    </message>
    <message>
        <source>Time left until the module&apos;s versions are read</source>
        <translation>距读取模块版本的剩余时间</translation>
    </message>
    <message>
        <source>Switch to application</source>
        <translation>切换到应用程序</translation>
    </message>
    <message>
        <source>Restarts the module into its application firmware</source>
        <translation>将模块重启到其应用程序固件</translation>
    </message>
    <message>
        <source>Shows the release notes of the update bundle</source>
        <translation>显示更新包的发行说明</translation>
    </message>
    <message>
        <source>Programming progress</source>
        <translation>编程进度</translation>
    </message>
    <message>
        <source>Installs the ticked firmware on the module</source>
        <translation>将勾选的固件安装到模块</translation>
    </message>
    <message>
        <source>Update progress</source>
        <translation>更新进度</translation>
    </message>
    <message>
        <source>Log</source>
        <translation>日志</translation>
    </message>
    <message>
        <source>Every step of the updater, the newest line last</source>
        <translation>更新程序的每个步骤，最新的一行在最后</translation>
    </message>
    <message>
        <source>Install %1 firmware</source>
        <translation>安装 %1 固件</translation>
    </message>
    <message>
        <source>Exporting the %1 firmware</source>
        <translation>正在导出 %1 固件</translation>
    </message>
    <message>
        <source>Downloading the %1 firmware</source>
        <translation>正在下载 %1 固件</translation>
    </message>
    <message>
        <source>Downloading %1</source>
        <translation>正在下载 %1</translation>
    </message>
    <message>
        <source>%1 programming progress</source>
        <translation>%1 编程进度</translation>
    </message>
    <message>
        <source>Update succeeded</source>
        <translation>更新成功</translation>
    </message>
    <message>
        <source>Update failed</source>
        <translation>更新失败</translation>
    </message>
    <message>
        <source>current</source>
        <translation>最新</translation>
    </message>
    <message>
        <source>outdated</source>
        <translation>已过时</translation>
    </message>
    <message>
        <source>update not finished</source>
        <translation>更新未完成</translation>
    </message>
    <message>
        <source>&amp;About %1</source>
        <translation>关于 %1(&amp;A)</translation>
    </message>
</context>
</TS>
