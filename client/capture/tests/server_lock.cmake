# Read after the discovered tests: the ones that start zqserv run one at a
# time with every other test that does.
set_tests_properties(zqweb_page_saver_e2e_test PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
set_tests_properties(zqweb_save_road_e2e_test PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
set_tests_properties(zqweb_thumbnail_e2e_test PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
# The corpus shows every page in three browsers and saves it four ways:
# on a machine of two busy cores it needs more than the others' limit.
set_tests_properties(zqweb_page_saver_e2e_test PROPERTIES TIMEOUT 1200)
# The longest program of the run starts first, so that the others run
# beside it rather than after it.
set_tests_properties(zqweb_page_saver_e2e_test PROPERTIES COST 10000)
set_tests_properties(zqweb_own_server_e2e_test PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
set_tests_properties(zqweb_page_elements_e2e_test PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
set_tests_properties(zqweb_capture_offline_e2e_test PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
set_tests_properties(zqweb_stored_links_e2e_test PROPERTIES RESOURCE_LOCK zqserv_loopback_port)
